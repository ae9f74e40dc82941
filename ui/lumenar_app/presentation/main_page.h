// LumenarPageState: what the main page does behind its views: the start-up flow (licence,
// release highlights, then the command line's stream and decoder), the keyboard shortcuts'
// actions, the hidden decoder choice and the local file opened through the file dialog.
// Program and audio-stream switches announce themselves through showToast; a switch that
// comes within 250 ms of the last one is dropped. It is the services' notice presenter while
// it lives: their notices (a program not found, a list not saved, an option refused) come as
// showWarningToast.
#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <functional>

#include "lumenar_app_common/services/notice_presenter.h"
#include "lumenar_app_common/utils/service_registry.h"
#include "lumenar_app_common/utils/ui_scheduler.h"
#include "ondrel_glint/ondrel_future.h"

namespace lumenar {

class LumenarPageState : public QObject, public NoticePresenter {
  Q_OBJECT
  QML_ELEMENT

 public:
  static constexpr int kSwitchIntervalMs = 250;

  explicit LumenarPageState(QObject* parent = nullptr);
  LumenarPageState(ServiceRegistry& registry, UiScheduler& scheduler, QObject* parent = nullptr);
  ~LumenarPageState() override;

  // NoticePresenter.
  void closeNotice() override { emit closeWarningToast(); }
  void showProgramNotFound(const QString& message) override { emit showWarningToast(message); }
  void showWarning(const QString& message) override { emit showWarningToast(message); }

  // The decoder names of the hidden decoder menu, in menu order.
  static const QStringList& decoderNames();

  // Runs after the first frame has been drawn (the shell sets it; at once without).
  static void setAfterFirstFrame(std::function<void(std::function<void()>)> hook);

  Q_INVOKABLE void startUp();
  ondrel_glint::Future<void> startUpFlow();
  Q_INVOKABLE void handleStartupCommandlineProcessing();
  Q_INVOKABLE void moveToNextProgramNumber();
  Q_INVOKABLE void moveToNextAudioStream();
  Q_INVOKABLE void volumeUp();
  Q_INVOKABLE void volumeDown();
  Q_INVOKABLE void showHideLogger();
  Q_INVOKABLE void toggleDebugTimeText();
  Q_INVOKABLE void onPressPlayPause();
  // Escape: leaves full screen whenever the window is in it.
  Q_INVOKABLE void exitFullScreen();
  Q_INVOKABLE void toggleFullScreen();
  Q_INVOKABLE void showNewStreamDialog();
  Q_INVOKABLE QStringList hwDecoderNames() const { return decoderNames(); }
  Q_INVOKABLE QString currentDecoderName() const;
  Q_INVOKABLE void chooseDecoder(const QString& name);
  // The file dialog: the barrier goes up before it opens and down when it returns.
  Q_INVOKABLE QUrl openFileFolder() const;
  Q_INVOKABLE void openFileDialogOpening();
  Q_INVOKABLE void openFileDialogClosed(const QUrl& file);
  // Alt+F4 and the window's close request.
  Q_INVOKABLE void shutDownApplication();

  bool startupCommandLineHandled() const { return startupHandled_; }

 signals:
  // A notice over the video: closes the one showing first.
  void showToast(const QString& message);
  // A warning over the video, in its own amber toast, and its close.
  void showWarningToast(const QString& message);
  void closeWarningToast();

 private:
  ServiceRegistry& registry_;
  UiScheduler& scheduler_;
  int64_t nextProgramSwitch_;
  int64_t nextAudioSwitch_;
  bool started_ = false;
  bool startupHandled_ = false;
  std::shared_ptr<const int> lifetime_ = std::make_shared<const int>(0);
};

}  // namespace lumenar

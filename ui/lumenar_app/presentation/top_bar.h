// TopBarState: the top bar's stream face and program menu: the protocol badge and title of
// the current stream, one row per program of the PAT with its video and audio summary, and
// the actions "Save" (the saved entry of this stream takes the current selection), "Save As"
// and "Copy URL".
#pragma once

#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include "lumenar_app_common/data/item_data.h"
#include "lumenar_app_common/services/program_info_state.h"
#include "lumenar_app_common/utils/service_registry.h"
#include "ondrel_glint/ondrel_future.h"

namespace lumenar {

class TopBarState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(bool hasItem READ hasItem NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString protocolIcon READ protocolIcon NOTIFY changed)
  Q_PROPERTY(bool recognizedScheme READ recognizedScheme NOTIFY changed)
  Q_PROPERTY(bool onSavedList READ onSavedList NOTIFY changed)
  Q_PROPERTY(int programCount READ programCount NOTIFY changed)
  Q_PROPERTY(qint64 selectedProgram READ selectedProgram NOTIFY changed)
  Q_PROPERTY(bool fullScreen READ fullScreen NOTIFY changed)
  Q_PROPERTY(bool controlsVisible READ controlsVisible NOTIFY changed)

 public:
  static constexpr qint64 kSave = 65537;
  static constexpr qint64 kSaveAs = 65538;
  static constexpr qint64 kCopyUrl = 65539;

  explicit TopBarState(QObject* parent = nullptr);
  explicit TopBarState(ServiceRegistry& registry, QObject* parent = nullptr);

  bool hasItem() const;
  QString title() const;
  QString protocolIcon() const;
  bool recognizedScheme() const;
  bool onSavedList() const;
  int programCount() const;
  qint64 selectedProgram() const;
  bool fullScreen() const;
  bool controlsVisible() const;

  // The video and audio summary of each program of the PAT, in PAT order.
  static QStringList buildVideoAudioHeaderText(const VideoPlayerProgramInfoState& info);
  static QString getVideoCodecName(const VideoPlayerProgramMapInfo& info);
  static QString getAudioName(const VideoPlayerProgramMapInfo& info);
  // The item takes the selection of the program information.
  static void copyProgramInfoToItem(const VideoPlayerProgramInfoState& info, ItemData& item);
  // The stream dialog with the saved entry of that uuid; what it returns replaces the entry and
  // the saved list is written. True when the list was written.
  static ondrel_glint::Future<bool> editSavedStream(ServiceRegistry& registry, const QString& uuid);

  // Program rows: { number, header, selected, audioStreams }.
  Q_INVOKABLE QVariantList programRows() const;
  Q_INVOKABLE void menuOpened();
  Q_INVOKABLE void menuDismissed();
  Q_INVOKABLE void chooseMenuValue(qint64 value);
  Q_INVOKABLE bool noAudioMode() const;
  // A row's buttons: the audio streams of the selected program, and one program's tables.
  Q_INVOKABLE void openAudioSelect();
  Q_INVOKABLE void openProgramInfo(qint64 programNumber);
  Q_INVOKABLE void openSidebar();
  Q_INVOKABLE void minimize();
  Q_INVOKABLE void toggleMaximize();
  Q_INVOKABLE void startDragging();
  // A hover of the pointer at this place of the scene (PlayerControlState::pointerMovedTo).
  Q_INVOKABLE void pointerMoved(QPointF scenePosition);
  // "Edit" on the toast of a saved stream.
  Q_INVOKABLE void editSaved(const QString& uuid);

 signals:
  void changed();
  void showCopyToast();
  // The saved entry that took the selection.
  void showEditToast(const QString& uuid);
  void openDrawer();

 private:
  void save();
  void saveAs();

  ServiceRegistry& registry_;
};

}  // namespace lumenar

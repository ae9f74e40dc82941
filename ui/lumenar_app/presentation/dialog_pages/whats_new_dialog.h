// The two start-up dialogs: WhatsNewDialog pages through the release highlights of the asset
// "assets/WhatsNew/WhatsNew.json" and records the version seen when it is dismissed or paged
// past its end; the licence dialog shows the licence asset and records that it was shown.
#pragma once

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

#include "lumenar_app_common/utils/service_registry.h"
#include "ondrel_glint/ondrel_future.h"


namespace lumenar {

class WhatsNewDialog : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(WhatsNewDialogState)
  QML_UNCREATABLE("made by the dialog host")
  Q_PROPERTY(QString product READ product NOTIFY changed)
  Q_PROPERTY(QString version READ version NOTIFY changed)
  Q_PROPERTY(int index READ index NOTIFY changed)
  Q_PROPERTY(int featureCount READ featureCount NOTIFY changed)
  Q_PROPERTY(QString counter READ counter NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString description READ description NOTIFY changed)
  Q_PROPERTY(QStringList images READ images NOTIFY changed)
  Q_PROPERTY(QString linkUrl READ linkUrl NOTIFY changed)
  Q_PROPERTY(QString linkText READ linkText NOTIFY changed)
  Q_PROPERTY(QStringList sideTitles READ sideTitles NOTIFY changed)
  Q_PROPERTY(bool lastPage READ lastPage NOTIFY changed)

 public:
  static constexpr int kSideRowHeight = 72;
  static constexpr int kVisibleSideRows = 5;
  static constexpr const char* kAsset = ":/assets/WhatsNew/WhatsNew.json";

  explicit WhatsNewDialog(ServiceRegistry& registry = ServiceRegistry::instance(),
                          const QString& applicationVersion = QString());

  // Returns at once, completing on the next turn of the event loop; the dialog shows when the
  // asset reads and records the version itself.
  static ondrel_glint::Future<void> ShowWhatsNewDialog(QQuickItem* context);

  // "1.2.0" gives "1.2".
  static QString versionKey(const QString& applicationVersion);

  // Reads the asset; false (and the line "Failed to read json file: " on standard output) when
  // it is missing or has the wrong shape.
  bool processWhatNewJSONFile(const QString& assetPath = QString::fromLatin1(kAsset));
  bool loadFeatures(const QByteArray& json, QString* error = nullptr);

  QString product() const { return product_; }
  QString version() const { return version_; }
  int index() const { return index_; }
  int featureCount() const { return static_cast<int>(features_.size()); }
  QString counter() const;
  QString title() const { return Field("title"); }
  QString description() const { return Field("description"); }
  QStringList images() const;
  QString linkUrl() const;
  QString linkText() const;
  QStringList sideTitles() const;
  bool lastPage() const { return index_ + 1 >= featureCount(); }

  Q_INVOKABLE void goBack();
  Q_INVOKABLE void goForward();
  Q_INVOKABLE void selectPage(int index);
  Q_INVOKABLE void dismiss();
  // Closing without recording: the close icon, Escape, the barrier.
  Q_INVOKABLE void closeWithoutRecording();
  Q_INVOKABLE void openLink();
  // Where the side panel jumps after the next frame to keep the current row among its five
  // visible ones; -1 when it stays.
  Q_INVOKABLE double sidePanelTarget(double offset) const;

 signals:
  void changed();
  void finished();

 private:
  QString Field(const char* key) const;
  void Record();
  void Close();

  ServiceRegistry& registry_;
  QString versionKey_;
  QString product_;
  QString version_;
  QVariantList features_;
  int index_ = 0;
  bool closed_ = false;
};

// Completes when the licence dialog has closed; OKAY records it in the preferences.
ondrel_glint::Future<void> showLumenarEulaDialog(QQuickItem* context);

// The licence asset as rich text, and what OKAY does.
class EulaDialog : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(EulaDialogState)
  QML_UNCREATABLE("made by the dialog host")
  Q_PROPERTY(QString html READ html CONSTANT)

 public:
  static constexpr const char* kAsset = ":/assets/data/LimitedUseLicenseAgreementv10.html";

  explicit EulaDialog(ServiceRegistry& registry = ServiceRegistry::instance());

  QString html() const { return html_; }
  Q_INVOKABLE void okay();

 signals:
  void finished();

 private:
  ServiceRegistry& registry_;
  QString html_;
};

}  // namespace lumenar

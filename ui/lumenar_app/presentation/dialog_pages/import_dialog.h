// ImportDialog: picks a stream-list file (dropped, browsed or offered by the shell), checks it,
// chooses merge or replace and imports it. ImportToastActions are the import toast's two links:
// play the one imported stream, or show the saved streams.
#pragma once

#include <QObject>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>
#include <QString>
#include <QUrl>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>

#include "lumenar_app/utils/import_export/import_export.h"
#include "lumenar_app_common/data/item_data.h"
#include "lumenar_app_common/utils/service_registry.h"
#include "ondrel_glint/ondrel_future.h"


namespace lumenar {

class ImportDialog : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(ImportDialogState)
  QML_UNCREATABLE("made by the dialog host")
  Q_PROPERTY(int importOption READ importOptionValue NOTIFY changed)
  Q_PROPERTY(QString importOptionLabel READ importOptionText NOTIFY changed)
  Q_PROPERTY(bool fileValid READ fileValid NOTIFY changed)
  Q_PROPERTY(bool dragHovering READ dragHovering WRITE setDragHovering NOTIFY changed)
  Q_PROPERTY(QString chosenFile READ file NOTIFY changed)
  Q_PROPERTY(QString chosenFileName READ chosenFileName NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  // The chosen file's streams the import leaves out, one line each, with why.
  Q_PROPERTY(QString skippedText READ skippedText NOTIFY changed)
  Q_PROPERTY(bool importing READ importing NOTIFY changed)

 public:
  explicit ImportDialog(ImportOptions options = ImportOptions::MergeStreams,
                        ServiceRegistry& registry = ServiceRegistry::instance());

  // Completes when the dialog closes; showToast: whether a successful import announces itself.
  ondrel_glint::Future<void> ShowImportDialog(QQuickItem* context, bool showToast);

  // Ignored until the dialog has been built; then checked and shown as the file or the error.
  Q_INVOKABLE void setFile(const QString& path);
  Q_INVOKABLE void setFileUrl(const QUrl& url);
  // The first of the dropped files; nothing for a drop without one.
  Q_INVOKABLE void dropUrls(const QVariantList& urls);
  Q_INVOKABLE void clearFile();
  Q_INVOKABLE void setImportOption(int option);
  // The page's barrier while the file dialog is open; lowered at the latest when this dialog
  // closes.
  Q_INVOKABLE void setModalBarrier(bool showing);
  // Where the file dialog starts: a folder that exists.
  Q_INVOKABLE QUrl browseFolder() const;
  Q_INVOKABLE void built();
  Q_INVOKABLE void doImport();
  Q_INVOKABLE void handleCancel();

  const QString& file() const { return chosenFile_; }
  ImportOptions options() const { return importOption_; }
  int importOptionValue() const { return static_cast<int>(importOption_); }
  QString importOptionText() const { return importOptionLabel(importOption_); }
  bool fileValid() const { return fileValid_; }
  bool dragHovering() const { return dragHovering_; }
  void setDragHovering(bool on);
  QString chosenFileName() const;
  QString errorText() const { return errorText_; }
  QString skippedText() const { return skippedText_; }
  bool isBuilt() const { return built_; }
  // Between doImport and the saved list taking the file (or the failure shown).
  bool importing() const { return import_.running(); }

  // Shows the toast after an import; empty: none.
  ImportToast toast;
  std::function<void()> onClose;

 signals:
  void changed();
  void finished();

 private:
  void Close();

  ServiceRegistry& registry_;
  ImportOptions importOption_;
  bool fileValid_ = false;
  bool dragHovering_ = false;
  QString chosenFile_;
  QString errorText_;
  QString skippedText_;
  bool built_ = false;
  bool closed_ = false;
  bool barrierRaised_ = false;
  // A close asked for while the import ran: it follows the import's end.
  bool closeAfterImport_ = false;
  BackgroundImport import_;
};

// The links of the import toast.
class ImportToastActions : public QObject {
  Q_OBJECT
  QML_NAMED_ELEMENT(ImportToastState)
  QML_UNCREATABLE("made by the dialog host")

 public:
  explicit ImportToastActions(ServiceRegistry& registry = ServiceRegistry::instance(), QObject* parent = nullptr)
      : QObject(parent), registry_(registry) {}

  // Puts the item at the top of the recent list and plays it.
  Q_INVOKABLE void play(const QVariant& item);
  // Shows the saved streams in the side drawer.
  Q_INVOKABLE void view(QQuickItem* context);

 private:
  ServiceRegistry& registry_;
};

// Shows the import toast over the context's window, with the item ("Play") or without ("View").
void showImportToast(QQuickItem* context, const std::optional<ItemData>& item);

}  // namespace lumenar

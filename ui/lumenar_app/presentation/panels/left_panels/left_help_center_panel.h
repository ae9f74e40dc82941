// LeftHelpCenterPanelState: the help center page's links. The sites' and mailboxes' hosts are
// settings of the build (LUMENAR_DOCS_SITE, LUMENAR_WEB_SITE, LUMENAR_FEEDBACK_MAIL,
// LUMENAR_INQUIRIES_MAIL); the paths are the page's own.
#pragma once

#include <QObject>
#include <QQuickItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace lumenar {

class LeftHelpCenterPanelState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  Q_PROPERTY(QString versionText READ versionText CONSTANT)
  Q_PROPERTY(QString inquiriesAddress READ inquiriesAddress CONSTANT)

 public:
  using QObject::QObject;

  // "1.2.0.76": the version and build number read at start-up.
  QString versionText() const;
  QString inquiriesAddress() const;

  static QString documentationPage();
  static QString releaseNotesPage();
  static QString termsPage();
  static QString contactPage();
  static QString feedbackAddress();

  Q_INVOKABLE void openDocumentation() const;
  Q_INVOKABLE void openReleaseNotes() const;
  Q_INVOKABLE void openTerms() const;
  Q_INVOKABLE void openContact() const;
  Q_INVOKABLE void sendFeedback() const;
  // "What's New?": the drawer closes, then the dialog opens (not awaited).
  Q_INVOKABLE void showWhatsNew(QQuickItem* context);

 signals:
  void closeDrawer();
};

}  // namespace lumenar

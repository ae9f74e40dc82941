#include "lumenar_app/presentation/panels/left_panels/left_help_center_panel.h"

#include "lumenar_app/presentation/dialog_pages/dialog_pages.h"
#include "lumenar_app/services/services.h"
#include "lumenar_app_common/utils/ui_platform.h"
#include "lumenar_app_common/utils/util.h"

#ifndef LUMENAR_DOCS_SITE
#define LUMENAR_DOCS_SITE "https://docs.varnholt.example"
#endif
#ifndef LUMENAR_WEB_SITE
#define LUMENAR_WEB_SITE "https://www.varnholt.example"
#endif
#ifndef LUMENAR_FEEDBACK_MAIL
#define LUMENAR_FEEDBACK_MAIL "feedback@varnholt.example"
#endif
#ifndef LUMENAR_INQUIRIES_MAIL
#define LUMENAR_INQUIRIES_MAIL "info@varnholt.example"
#endif

namespace lumenar {

QString LeftHelpCenterPanelState::versionText() const { return packageInfo().fullVersion(); }
QString LeftHelpCenterPanelState::inquiriesAddress() const { return QStringLiteral(LUMENAR_INQUIRIES_MAIL); }

QString LeftHelpCenterPanelState::documentationPage() { return QStringLiteral(LUMENAR_DOCS_SITE "/Lumenar/current/"); }
QString LeftHelpCenterPanelState::releaseNotesPage() {
  return QStringLiteral(LUMENAR_DOCS_SITE "/Lumenar/current/release-notes");
}
QString LeftHelpCenterPanelState::termsPage() { return QStringLiteral(LUMENAR_WEB_SITE "/legal/terms-and-conditions/"); }
QString LeftHelpCenterPanelState::contactPage() { return QStringLiteral(LUMENAR_WEB_SITE "/contact/"); }
QString LeftHelpCenterPanelState::feedbackAddress() { return QStringLiteral(LUMENAR_FEEDBACK_MAIL); }

void LeftHelpCenterPanelState::openDocumentation() const { launchWebSite(documentationPage(), uiPlatform().urlLauncher); }
void LeftHelpCenterPanelState::openReleaseNotes() const { launchWebSite(releaseNotesPage(), uiPlatform().urlLauncher); }
void LeftHelpCenterPanelState::openTerms() const { launchWebSite(termsPage(), uiPlatform().urlLauncher); }
void LeftHelpCenterPanelState::openContact() const { launchWebSite(contactPage(), uiPlatform().urlLauncher); }

void LeftHelpCenterPanelState::sendFeedback() const {
  launchEmailSubmission(feedbackAddress(), packageInfo().version, packageInfo().buildNumber, uiPlatform().urlLauncher);
}

void LeftHelpCenterPanelState::showWhatsNew(QQuickItem* context) {
  emit closeDrawer();
  WhatsNewDialog::ShowWhatsNewDialog(context);
}

}  // namespace lumenar

/*
 * Refuses construction for a locale whose language is not English; territory plays no part, so
 * en_GB passes just as en_US does.
 */
#include "lumenar_app_common/utils/app_localizations.h"

#include <stdexcept>

namespace lumenar {

bool AppLocalizations::isSupported(const QLocale& locale) { return locale.language() == QLocale::English; }

AppLocalizations::AppLocalizations(const QLocale& locale, QObject* parent) : QObject(parent) {
  if (!isSupported(locale)) {
    throw std::invalid_argument("AppLocalizations has no texts for the locale \"" + locale.name().toStdString() +
                                "\"; it supports only en");
  }
}

}  // namespace lumenar

#include "lumenar_app_common/utils/debug_log.h"

#include <QDebug>

namespace lumenar {

void debugLog(const QString& line) { qDebug().noquote() << line; }

QString maskUrl(const QString& url) { return url; }

}  // namespace lumenar

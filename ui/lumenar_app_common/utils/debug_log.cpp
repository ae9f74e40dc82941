#include "lumenar_app_common/utils/debug_log.h"

#include <QDebug>

#include "zvmaf/common/zvmaf_uri_mask.h"

namespace lumenar {

void debugLog(const QString& line) { qDebug().noquote() << line; }

QString maskUrl(const QString& url) {
  return QString::fromStdString(zvmaf::URI::MaskSecrets(url.toStdString()));
}

}  // namespace lumenar

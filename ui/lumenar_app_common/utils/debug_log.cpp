/*
 * Sends lines to Qt's debug output and masks secrets in text before it is logged. The mask
 * functions convert to UTF-8 and leave the rules to zvmaf::URI; maskJsonText first cuts its input
 * at the quotes, so strings and the text between them are masked separately.
 */
#include "lumenar_app_common/utils/debug_log.h"

#include <QDebug>

#include <algorithm>
#include <string>

#include "zvmaf/common/zvmaf_uri_mask.h"

namespace lumenar {

void debugLog(const QString& line) { qDebug().noquote() << line; }

QString maskUrl(const QString& url) {
  return QString::fromStdString(zvmaf::URI::MaskSecrets(url.toStdString()));
}

QString maskLine(const QString& line) {
  return QString::fromStdString(zvmaf::URI::MaskSecretsInLine(line.toStdString()));
}

QString maskJsonText(const QString& text) {
  const std::string utf8 = text.toStdString();
  std::string out;
  size_t outside = 0;
  for (size_t quote = utf8.find('"'); quote != std::string::npos; quote = utf8.find('"', outside)) {
    out += zvmaf::URI::MaskSecretsInLine(utf8.substr(outside, quote - outside));
    size_t close = quote + 1;
    while (close < utf8.size() && utf8[close] != '"') close += utf8[close] == '\\' ? 2 : 1;
    // A backslash skips two bytes, so a text ending in one would put close past the end.
    close = std::min(close, utf8.size());
    out += '"' + zvmaf::URI::MaskSecrets(utf8.substr(quote + 1, close - quote - 1));
    // An unterminated string is masked too, but gets no closing quote.
    if (close == utf8.size()) return QString::fromStdString(out);
    out += '"';
    outside = close + 1;
  }
  out += zvmaf::URI::MaskSecretsInLine(utf8.substr(outside));
  return QString::fromStdString(out);
}

}  // namespace lumenar

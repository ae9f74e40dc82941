/*
 * Reads single settings from an INI file whose path is fixed at construction. Each read opens its
 * own QSettings on that path, so the object holds no parsed values, and both readers fall back to
 * the caller's default when the key is absent.
 */
#include "lumenar_app_common/utils/app_settings.h"

#include <QSettings>
#include <QStandardPaths>

#include "lumenar_app_common/utils/debug_log.h"

namespace lumenar {

AppSettings::AppSettings(const QString& path) : path_(path.isEmpty() ? defaultPath() : path) {}

QString AppSettings::defaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + "/settings.ini";
}

QString AppSettings::text(const char* key, const QString& defaultValue) const {
  QSettings settings(path_, QSettings::IniFormat);
  const QVariant value = settings.value(key);
  // A key that is present but empty yields an empty string, not the default.
  return value.isValid() ? value.toString() : defaultValue;
}

QByteArray AppSettings::bytes(const char* key, const QByteArray& defaultValue, int size) const {
  QSettings settings(path_, QSettings::IniFormat);
  const QVariant value = settings.value(key);
  if (!value.isValid()) return defaultValue;
  const QByteArray text = value.toString().toLatin1();
  auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
  // Qt's decoder accepts Base64 without its padding, so the length test is what demands it: 16
  // bytes must be stored as 24 characters, "==" included.
  if (!decoded || text.size() % 4 != 0 || decoded.decoded.size() != size) {
    debugLog(QString("Setting '%1' in %2 is not %3 bytes of Base64; using the built-in value").arg(key, path_).arg(size));
    return defaultValue;
  }
  return decoded.decoded;
}

}  // namespace lumenar

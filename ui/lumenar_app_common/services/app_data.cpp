#include "lumenar_app_common/services/app_data.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <stdexcept>

#include "lumenar_app_common/utils/debug_log.h"
#include "lumenar_app_common/utils/util.h"

namespace lumenar {

namespace {
constexpr QFile::Permissions kOwnerFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kOwnerFile = QFile::ReadOwner | QFile::WriteOwner;
}  // namespace

AppData::AppData(QObject* parent) : QObject(parent) {}

QString AppData::platformFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

void AppData::setPath(const QString& path) {
  if (path == path_) return;
  path_ = path;
  emit pathChanged();
}

QString AppData::read(const QString& fileName) {
  QString text = readStringSync(filePath(fileName));
  if (text.isEmpty() && QFileInfo(filePath(fileName)).size() > 0) keepUnreadable(fileName);
  return text;
}

void AppData::write(const QString& fileName, const QString& text) {
  if (!QDir().mkpath(path_) || !QFile::setPermissions(path_, kOwnerFolder)) {
    throw std::runtime_error("Unable to make the folder '" + path_.toStdString() + "'");
  }
  const QString target = filePath(fileName);
  if (unreadable_.contains(fileName) && QFile::exists(target)) {
    const QString kept = target + ".bad";
    QFile::remove(kept);
    if (QFile::rename(target, kept)) {
      debugLog("AppData: kept the unreadable " + fileName + " as " + fileName + ".bad");
    }
  }
  unreadable_.remove(fileName);
  QFile file(target);
  const QByteArray bytes = text.toUtf8();
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate, kOwnerFile) || !file.setPermissions(kOwnerFile) ||
      file.write(bytes) != bytes.size() || !file.flush()) {
    throw std::runtime_error("Unable to write '" + target.toStdString() + "': " + file.errorString().toStdString());
  }
}

void AppData::keepUnreadable(const QString& fileName) { unreadable_.insert(fileName); }

}  // namespace lumenar

#include "lumenar_app_common/services/app_data.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <stdexcept>

#include "lumenar_app_common/utils/debug_log.h"
#include "lumenar_app_common/utils/util.h"

namespace lumenar {

namespace {
constexpr QFile::Permissions kOwnerFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr QFile::Permissions kOwnerFile = QFile::ReadOwner | QFile::WriteOwner;
// Another window holds the lock for as long as it reads, merges and writes a list: moments.
constexpr int kUpdateLockWaitMs = 5000;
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

void AppData::MakeFolder() {
  if (!QDir().mkpath(path_) || !QFile::setPermissions(path_, kOwnerFolder)) {
    throw std::runtime_error("Unable to make the folder '" + path_.toStdString() + "'");
  }
}

void AppData::Replace(const QString& fileName, const QString& text) {
  const QString target = filePath(fileName);
  if (unreadable_.contains(fileName) && QFile::exists(target)) {
    const QString kept = target + ".bad";
    QFile::remove(kept);
    if (QFile::rename(target, kept)) {
      debugLog("AppData: kept the unreadable " + fileName + " as " + fileName + ".bad");
    }
  }
  unreadable_.remove(fileName);
  // Written beside the file and renamed over it once on the disk: the file is the old one or
  // the new one, whole, whenever the program ends.
  QSaveFile file(target);
  file.setDirectWriteFallback(false);
  const QByteArray bytes = text.toUtf8();
  if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kOwnerFile) || file.write(bytes) != bytes.size() ||
      !file.commit()) {
    throw std::runtime_error("Unable to write '" + target.toStdString() + "': " + file.errorString().toStdString());
  }
}

void AppData::write(const QString& fileName, const QString& text) {
  MakeFolder();
  Replace(fileName, text);
}

void AppData::update(const QString& fileName, const std::function<QString(const QString& current)>& change) {
  MakeFolder();
  // A window that ended in its update leaves its lock behind: a lock whose process is gone is
  // taken over.
  QLockFile lock(filePath(fileName) + ".lock");
  if (!lock.tryLock(kUpdateLockWaitMs)) {
    throw std::runtime_error("Unable to lock '" + filePath(fileName).toStdString() + "' for an update");
  }
  Replace(fileName, change(read(fileName)));
}

void AppData::keepUnreadable(const QString& fileName) { unreadable_.insert(fileName); }

}  // namespace lumenar

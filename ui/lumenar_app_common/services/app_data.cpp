#include "lumenar_app_common/services/app_data.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "lumenar_app_common/utils/debug_log.h"
#include "lumenar_app_common/utils/util.h"

namespace lumenar {

namespace {
constexpr QFile::Permissions kOwnerFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
// A window that holds the lock reads, merges and writes a list: a millisecond or two. One that
// holds it longer than this is stuck, and the save fails rather than hold up this window.
constexpr int kLiveHolderWaitMs = 250;
constexpr int kLiveHolderStepMs = 5;

AppDataError Failure(const QString& what, int error) {
  const QString reason = QString::fromLocal8Bit(std::strerror(error));
  return AppDataError(what + ": " + reason, reason);
}

// The name of the copy of a file that a save writes and renames over it once whole.
QString SavingPath(const QString& target) { return target + ".saving"; }

// A save's hold on the documents folder: a lock of the kernel's (flock) on the folder itself,
// which goes with its process however that ended and leaves nothing on the disk. Earlier
// versions of the program locked a document with a lock file beside it ("<name>.lock", Qt's,
// which holds a flock of its own while its window saves): one is honoured while a window holds
// it, and otherwise taken away at once, whatever it holds (nothing, unreadable bytes, a holder
// on another host). A live window is waited for kLiveHolderWaitMs at most.
class DocumentLock {
 public:
  // Throws when it cannot lock; with `tryOnly`, neither waits nor throws, and held() tells.
  DocumentLock(const QString& folder, const QString& oldLockFile, bool tryOnly = false) {
    const QByteArray folderName = QFile::encodeName(folder);
    const QByteArray oldLock = QFile::encodeName(oldLockFile);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
      fd_ = ::open(folderName.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd_ < 0) {
        if (tryOnly) return;
        throw Failure("Unable to lock '" + folder + "'", errno);
      }
      if (::flock(fd_, LOCK_EX | LOCK_NB) == 0 && OldLockTakenOver(oldLock)) return;
      const int error = errno;
      Release();
      if (tryOnly) return;
      if (error != EWOULDBLOCK) throw Failure("Unable to lock '" + folder + "'", error);
      if (waited.elapsed() >= kLiveHolderWaitMs) {
        throw AppDataError("'" + oldLockFile.chopped(5) + "' is held by another window of the program",
                           QStringLiteral("another window holds its lock"));
      }
      QThread::msleep(kLiveHolderStepMs);
    }
  }
  ~DocumentLock() { Release(); }
  bool held() const { return fd_ >= 0; }
  DocumentLock(const DocumentLock&) = delete;
  DocumentLock& operator=(const DocumentLock&) = delete;

 private:
  // False, with errno EWOULDBLOCK, while an earlier version's window holds its lock file.
  static bool OldLockTakenOver(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      // None, or one no window of this user can hold.
      if (errno != ENOENT) ::unlink(path.constData());
      return true;
    }
    const bool free = ::flock(fd, LOCK_SH | LOCK_NB) == 0;
    if (free) ::unlink(path.constData());
    ::close(fd);
    if (!free) errno = EWOULDBLOCK;
    return free;
  }
  void Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  int fd_ = -1;
};

// Writes all of `bytes` to fd and on to the disk.
bool WriteWhole(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += n;
  }
  return ::fsync(fd) == 0;
}

// Gives the unnamed file fd the name `path` (a file of that name goes first).
bool NameUnnamed(int fd, const QByteArray& path) {
  ::unlink(path.constData());
  if (::linkat(fd, "", AT_FDCWD, path.constData(), AT_EMPTY_PATH) == 0) return true;
  const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
  return ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, path.constData(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

AppData::AppData(QObject* parent) : QObject(parent) {}

QString AppData::platformFolder() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

void AppData::setPath(const QString& path) {
  if (path == path_) return;
  path_ = path;
  emit pathChanged();
}

QString AppData::read(const QString& fileName) {
  // A save killed midway leaves its copy, which only a holder of the lock writes.
  const QString saving = SavingPath(filePath(fileName));
  if (QFile::exists(saving)) {
    const DocumentLock lock(path_, filePath(fileName) + ".lock", true);
    if (lock.held()) QFile::remove(saving);
  }
  QString text = readStringSync(filePath(fileName));
  if (text.isEmpty() && QFileInfo(filePath(fileName)).size() > 0) keepUnreadable(fileName);
  return text;
}

void AppData::MakeFolder() {
  if (!QDir().mkpath(path_) || !QFile::setPermissions(path_, kOwnerFolder)) {
    throw AppDataError("Unable to make the folder '" + path_ + "'", QStringLiteral("its folder cannot be made"));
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
  // Written beside the file under the lock, then renamed over it once on the disk: the file is
  // the old one or the new one, whole, whenever the program ends. The copy is written unnamed
  // where the file system can, and named only to be renamed; elsewhere it has the one name,
  // which the next save or read takes away when a save was cut short.
  const QByteArray savingName = QFile::encodeName(SavingPath(target));
  const QByteArray bytes = text.toUtf8();
  const auto fail = [&](const char* what) {
    const int error = errno;
    ::unlink(savingName.constData());
    return Failure(QString::fromLatin1(what) + " '" + target + "'", error);
  };
  bool written = false;
  const int unnamed = ::open(QFile::encodeName(path_).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unnamed >= 0) {
    if (!WriteWhole(unnamed, bytes)) {
      const AppDataError error = Failure("Unable to write '" + target + "'", errno);
      ::close(unnamed);
      throw error;
    }
    written = NameUnnamed(unnamed, savingName);
    ::close(unnamed);
  }
  if (!written) {
    const int fd = ::open(savingName.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw fail("Unable to write");
    if (!WriteWhole(fd, bytes)) {
      const AppDataError error = fail("Unable to write");
      ::close(fd);
      throw error;
    }
    if (::close(fd) != 0) throw fail("Unable to write");
  }
  if (::rename(savingName.constData(), QFile::encodeName(target).constData()) != 0) throw fail("Unable to replace");
}

void AppData::write(const QString& fileName, const QString& text) {
  MakeFolder();
  const DocumentLock lock(path_, filePath(fileName) + ".lock");
  Replace(fileName, text);
}

void AppData::update(const QString& fileName, const std::function<QString(const QString& current)>& change) {
  MakeFolder();
  const DocumentLock lock(path_, filePath(fileName) + ".lock");
  Replace(fileName, change(read(fileName)));
}

QString AppData::shortReason(const std::exception& error) {
  if (const auto* known = dynamic_cast<const AppDataError*>(&error)) return known->reason();
  return QString::fromUtf8(error.what());
}

void AppData::keepUnreadable(const QString& fileName) { unreadable_.insert(fileName); }

}  // namespace lumenar

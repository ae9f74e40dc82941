// AppData: the folder of the UI's documents (the user's application-support folder, set at
// start) and whole-file reads and writes in it. The folder is kept to its owner (0700) and
// the documents too (0600): the stream lists hold addresses and encrypted passphrases. A
// document that could not be read is kept as "<name>.bad" when a save would overwrite it,
// so nothing the user had is lost without a trace. A file is replaced whole (written beside
// it, then renamed over it) under a lock of the folder against the program's other windows: a
// lock of the kernel's, which goes with its process and leaves nothing on the disk, so that no
// lock left behind holds a save up; a live window's is waited for a quarter of a second at
// most. A lock file of an earlier version ("<name>.lock") counts while its window holds it.
// What a killed save leaves (its copy, "<name>.saving", where the file system cannot write it
// unnamed) is taken away by the next save or read of the file.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <stdexcept>

namespace lumenar {

// A write or update of a document that failed: what() names the file and why, reason() says
// why in a few words ("Permission denied", "another window holds its lock").
class AppDataError : public std::runtime_error {
 public:
  AppDataError(const QString& what, const QString& reason)
      : std::runtime_error(what.toStdString()), reason_(reason) {}
  const QString& reason() const { return reason_; }

 private:
  QString reason_;
};

class AppData : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)

 public:
  explicit AppData(QObject* parent = nullptr);

  // The platform's application-support folder.
  static QString platformFolder();

  const QString& path() const { return path_; }
  void setPath(const QString& path);
  QString filePath(const QString& fileName) const { return path_ + "/" + fileName; }

  // The whole file as UTF-8; the empty text when it is missing or cannot be read (a file
  // with content that does not read is kept at the next write, as keepUnreadable does).
  QString read(const QString& fileName);
  // Creates or replaces the file, whole or not at all (a crash meanwhile leaves the one there);
  // throws std::runtime_error when that fails, another window holding the lock among the
  // reasons.
  void write(const QString& fileName, const QString& text);
  // Replaces the file, as write does, with what `change` makes of the text it holds now (the
  // empty text when it is missing or unreadable). Another window of the profile that updates
  // the same file meanwhile waits for this one (or fails, as above), so that neither writes
  // over what the other read; throws std::runtime_error when that fails.
  void update(const QString& fileName, const std::function<QString(const QString& current)>& change);
  // Why a write or update failed, in a few words: an AppDataError's reason, else what().
  static QString shortReason(const std::exception& error);
  // The next write of this file first renames the one there to "<name>.bad".
  void keepUnreadable(const QString& fileName);

 signals:
  void pathChanged();

 private:
  // The folder made and kept to its owner; throws when it cannot be.
  void MakeFolder();
  void Replace(const QString& fileName, const QString& text);

  QString path_;
  QSet<QString> unreadable_;
};

}  // namespace lumenar

// AppData: the folder of the UI's documents (the user's application-support folder, set at
// start) and whole-file reads and writes in it. The folder is kept to its owner (0700) and
// the documents too (0600): the stream lists hold addresses and encrypted passphrases. A
// document that could not be read is kept as "<name>.bad" when a save would overwrite it,
// so nothing the user had is lost without a trace. A file is replaced whole (written beside
// it, then renamed over it); an update of one holds its lock file ("<name>.lock") against the
// program's other windows.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

namespace lumenar {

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
  // throws std::runtime_error when that fails.
  void write(const QString& fileName, const QString& text);
  // Replaces the file, as write does, with what `change` makes of the text it holds now (the
  // empty text when it is missing or unreadable). Another window of the profile that updates
  // the same file meanwhile waits for this one, so that neither writes over what the other
  // read; throws std::runtime_error when that fails.
  void update(const QString& fileName, const std::function<QString(const QString& current)>& change);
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

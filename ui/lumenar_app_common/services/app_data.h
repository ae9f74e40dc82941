// AppData: the folder of the UI's documents (the user's application-support folder, set at
// start) and whole-file reads and writes in it. The folder is kept to its owner (0700) and
// the documents too (0600): the stream lists hold addresses and encrypted passphrases. A
// document that could not be read is kept as "<name>.bad" when a save would overwrite it,
// so nothing the user had is lost without a trace.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>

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
  // Creates or replaces the file; throws std::runtime_error when that fails.
  void write(const QString& fileName, const QString& text);
  // The next write of this file first renames the one there to "<name>.bad".
  void keepUnreadable(const QString& fileName);

 signals:
  void pathChanged();

 private:
  QString path_;
  QSet<QString> unreadable_;
};

}  // namespace lumenar

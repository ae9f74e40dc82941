// AppLocalizations: the UI's table of localised texts. It has one language, English; asking
// for any other is an error that names the locale.
#pragma once

#include <QLocale>
#include <QObject>
#include <QString>

namespace lumenar {

class AppLocalizations : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString playStream READ playStream CONSTANT)
  Q_PROPERTY(QString openMedia READ openMedia CONSTANT)
  Q_PROPERTY(QString recentStreams READ recentStreams CONSTANT)
  Q_PROPERTY(QString resetStatistics READ resetStatistics CONSTANT)

 public:
  // Throws std::invalid_argument for a locale whose language is not English.
  explicit AppLocalizations(const QLocale& locale = QLocale(QLocale::English), QObject* parent = nullptr);

  static bool isSupported(const QLocale& locale);

  QString playStream() const { return "PLAY STREAM"; }
  QString openMedia() const { return "OPEN MEDIA"; }
  QString recentStreams() const { return "RECENT STREAMS"; }
  QString resetStatistics() const { return "RESET STATISTICS"; }
};

}  // namespace lumenar

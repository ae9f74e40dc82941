// AppSettings: the application's own settings, an INI file in the user's config folder
// ("<AppConfigLocation>/settings.ini"): values a deployment may change but the user does
// not (the key and counter start of the stored passphrases, the feedback mailbox). A value
// missing from the file is its default; the file is only read, never written.
#pragma once

#include <QByteArray>
#include <QString>

namespace lumenar {

class AppSettings {
 public:
  static constexpr const char* kPassphraseKey = "passphrase/key";
  static constexpr const char* kPassphraseIv = "passphrase/iv";
  static constexpr const char* kFeedbackAddress = "feedback/address";

  // Empty path: the default file.
  explicit AppSettings(const QString& path = QString());

  static QString defaultPath();
  const QString& path() const { return path_; }

  QString text(const char* key, const QString& defaultValue) const;
  // A Base64 value of exactly size bytes. A value that is not (bad Base64, wrong length) is
  // logged by its key only, never by its value, and the default is used.
  QByteArray bytes(const char* key, const QByteArray& defaultValue, int size) const;

 private:
  QString path_;
};

}  // namespace lumenar

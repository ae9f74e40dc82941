// EncryptionPassphrase: secrets inside stored stream URLs. Whenever items are written to a
// document their SRT passphrase is replaced by "E1:" and the Base64 text of its AES-256-CTR
// encryption (PKCS#7-padded UTF-8, the IV the first counter block); whenever items are read
// it is decrypted again. Every other value that the URL masking rule counts as secret (a RIST
// secret, a qvtp key, the password of the user information, …) is stored the same way: its
// text as the URL holds it, encrypted, behind "E1:", percent-encoded like the passphrase
// (E1%3A…). Values without the prefix, as documents written before hold them, read as they
// stand. The key and IV are settings (AppSettings, Base64) whose defaults are the values
// every stored document so far was written with; neither is ever logged.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>
#include <string>

#include "lumenar_app_common/data/item_data.h"
#include "lumenar_app_common/utils/app_settings.h"

namespace lumenar {

class EncryptionPassphrase : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kPrefix = "E1:";
  static constexpr const char* kDefaultKey = "Qw7tVb2nHx9pLm4RzK8yTd3fGj6sPa1uNc5eWv0hXo4=";
  static constexpr const char* kDefaultIv = "Tq3WmZ8cLr5vYh1kBn6xDw==";

  explicit EncryptionPassphrase(const AppSettings& settings = AppSettings());

  // Base64 of the ciphertext, without the prefix.
  QString encryptData(const QString& text) const;
  // The plain text; the input itself when it is not Base64 or its padding is wrong.
  QString decryptData(const QString& base64) const;

  ItemData encryptSRTPassphraseItem(const ItemData& item) const;
  QList<ItemData> encryptSRTPassphraseList(const QList<ItemData>& items) const;
  ItemData decryptSRTPassphraseItem(const ItemData& item) const;
  QList<ItemData> decryptSRTPassphraseList(const QList<ItemData>& items) const;

  // The SRT passphrase as above and every other secret of the URL: what documents and export
  // files are written with and read by.
  ItemData encryptSecretsItem(const ItemData& item) const;
  QList<ItemData> encryptSecretsList(const QList<ItemData>& items) const;
  ItemData decryptSecretsItem(const ItemData& item) const;
  QList<ItemData> decryptSecretsList(const QList<ItemData>& items) const;

 private:
  // The plain text, or none when base64 is not a ciphertext of this key.
  std::optional<QString> TryDecrypt(const QString& base64) const;
  // CTR is its own inverse.
  QByteArray Crypt(const QByteArray& data) const;
  // A URL's value in the stored form ("E1%3A" and the percent-encoded Base64), and back: none
  // when value is not one of this key.
  std::string StoredForm(const std::string& value) const;
  std::optional<std::string> ReadStoredForm(const std::string& value) const;

  QByteArray key_;
  QByteArray iv_;
};

}  // namespace lumenar

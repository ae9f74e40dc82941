// The stored form of the secrets in stream URLs ("E1:" and the Base64 text of their
// encryption), which documents a user is handed carry. The first byte picks what the rest is:
//   0: a text, which decrypts back from its encryption unchanged;
//   1: the Base64 text behind "E1:", decrypted as a document value is;
//   2, 3: a stream URL of an item of the current or of the first document version, read as a
//      document's item is; and, read or not, stored and read back: every secret value of the
//      stored URL is in the encrypted form, and reading it gives the URL the item had, as the
//      URL model writes it.
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lumenar_app_common/data/item_data.h"
#include "lumenar_app_common/data/lineup_scheme_item.h"
#include "lumenar_app_common/services/encryption_passphrase.h"
#include "lumenar_app_common/utils/app_settings.h"
#include "zvmaf/common/zvmaf_uri_mask.h"

namespace {

using lumenar::EncryptionPassphrase;
using lumenar::ItemData;

const EncryptionPassphrase& Crypt() {
  // No settings file: the built-in key and counter start that documents are written with.
  static const EncryptionPassphrase* crypt = new EncryptionPassphrase(lumenar::AppSettings("/dev/null"));
  return *crypt;
}

// The URL as storing rewrites it before any secret is encrypted: through the URL model when the
// model takes an SRT passphrase from it, else as it stands.
QString AsStored(const QString& url) {
  lumenar::LineupSchemeItem model;
  model.deconstructURL(url);
  if (model.schemeType != lumenar::LineupSchemeType::srt || model.passphrase.isEmpty()) return url;
  return model.constructURL();
}

std::vector<std::string> SecretValues(const QString& url) {
  std::vector<std::string> values;
  zvmaf::URI::ReplaceSecrets(url.toStdString(), [&](const std::string&, const std::string& value) {
    values.push_back(value);
    return value;
  });
  return values;
}

void StoreAndReadBack(const ItemData& item) {
  const ItemData stored = Crypt().encryptSecretsItem(item);
  for (const std::string& value : SecretValues(stored.url)) {
    if (value.rfind("E1%3A", 0) != 0 && value.rfind("E1:", 0) != 0) __builtin_trap();
  }
  const ItemData read = Crypt().decryptSecretsItem(stored);
  if (read.url != AsStored(item.url)) __builtin_trap();
  if (read.uuid != item.uuid || read.name != item.name) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
  switch (data[0] % 4) {
    case 0:
      if (Crypt().decryptData(Crypt().encryptData(text)) != text) __builtin_trap();
      break;
    case 1: {
      const QString plain = Crypt().decryptData(text);
      if (plain != text && Crypt().decryptData(Crypt().encryptData(plain)) != plain) __builtin_trap();
      break;
    }
    default: {
      ItemData item("", text);
      item.version = data[0] % 4 == 3 ? ItemData::kUnprefixedPassphraseVersion : ItemData::kCurrentVersion;
      const ItemData read = Crypt().decryptSecretsItem(item);
      (void)Crypt().decryptSRTPassphraseItem(item);
      StoreAndReadBack(item);
      ItemData again = read;
      again.version = ItemData::kCurrentVersion;
      StoreAndReadBack(again);
      break;
    }
  }
  return 0;
}

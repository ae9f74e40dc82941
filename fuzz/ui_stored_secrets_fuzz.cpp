// The stored form of the secrets in stream URLs ("E1:" and the Base64 text of their
// encryption), which documents a user is handed carry. The first byte picks what the rest is:
//   0: a text, which decrypts back from its encryption unchanged;
//   1: the Base64 text behind "E1:", decrypted as a document value is;
//   2, 3: a stream URL of an item of the current or of the first document version, read as a
//      document's item is; and, read or not, stored and read back. For a URL of printable
//      ASCII with one "://" (what a stream's address is): every secret value of the stored URL
//      is in the encrypted form, and reading it gives the URL the item had; where the URL model
//      takes an SRT passphrase and rewrites the URL, reading gives one with the item's
//      passphrase, which stored and read again stays as it is. (The model's own text of a URL
//      with more, a second scheme or bytes it escapes, is not always one it reads back the
//      same, and such a URL only has to come through.)
#include <QString>

#include <algorithm>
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

bool ModelTakesPassphrase(const QString& url) {
  lumenar::LineupSchemeItem model;
  model.deconstructURL(url);
  return model.schemeType == lumenar::LineupSchemeType::srt && !model.passphrase.isEmpty();
}

// The URL model's text of url.
QString ModelText(const QString& url) {
  lumenar::LineupSchemeItem model;
  model.deconstructURL(url);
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

QString Passphrase(const QString& url) {
  lumenar::LineupSchemeItem model;
  model.deconstructURL(url);
  return model.passphrase;
}

// Printable ASCII with one "://".
bool Plain(const QString& url) {
  for (const QChar c : url) {
    if (c.unicode() < 0x21 || c.unicode() > 0x7e) return false;
  }
  const qsizetype scheme = url.indexOf(QLatin1String("://"));
  return scheme >= 0 && url.indexOf(QLatin1String("://"), scheme + 1) < 0;
}

ItemData StoredAndRead(const ItemData& item) {
  const ItemData stored = Crypt().encryptSecretsItem(item);
  if (!Plain(item.url)) return Crypt().decryptSecretsItem(stored);
  // Every secret is stored encrypted. The stored text may show a value as a secret that was
  // none, where an encrypted run took the "&" or "=" that parted it from a secret's key.
  const std::vector<std::string> secrets =
      SecretValues(ModelTakesPassphrase(item.url) ? ModelText(item.url) : item.url);
  for (const std::string& value : SecretValues(stored.url)) {
    if (value.rfind("E1%3A", 0) == 0 || value.rfind("E1:", 0) == 0) continue;
    if (std::find(secrets.begin(), secrets.end(), value) != secrets.end()) __builtin_trap();
  }
  const ItemData read = Crypt().decryptSecretsItem(stored);
  if (read.uuid != item.uuid || read.name != item.name) __builtin_trap();
  // Without the model, the URL comes back as it was.
  if (!ModelTakesPassphrase(item.url) && !ModelTakesPassphrase(stored.url) && read.url != item.url) {
    __builtin_trap();
  }
  return read;
}

void StoreAndReadBack(const ItemData& item) {
  const ItemData read = StoredAndRead(item);
  if (read.url == item.url || !Plain(item.url) || !Plain(read.url)) return;
  // The model rewrote the URL, when storing or when reading. Once the URL is a text the model
  // reads back the same, it holds the item's passphrase, and storing and reading it again
  // changes nothing. (A URL the model cannot read back the same, with a host it cannot take as
  // one, loses parts in the model alone.)
  const QString modelText = ModelText(read.url);
  if (modelText != read.url || ModelText(modelText) != modelText) return;
  if (ModelTakesPassphrase(item.url) && ModelText(ModelText(item.url)) == ModelText(item.url) &&
      Passphrase(read.url) != Passphrase(item.url)) {
    __builtin_trap();
  }
  if (StoredAndRead(read).url != read.url) __builtin_trap();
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

#include "lumenar_app_common/services/encryption_passphrase.h"

#include <openssl/evp.h>

#include <QUrl>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include "lumenar_app_common/data/lineup_scheme_item.h"
#include "zvmaf/common/zvmaf_uri_mask.h"

namespace lumenar {

namespace {

QByteArray Base64Strict(const QString& text, bool& ok) {
  const QByteArray latin = text.toLatin1();
  auto decoded = QByteArray::fromBase64Encoding(latin, QByteArray::AbortOnBase64DecodingErrors);
  ok = static_cast<bool>(decoded) && latin.size() % 4 == 0 && QString::fromLatin1(latin) == text;
  return decoded.decoded;
}

// A new list of convert's results for the items, in their order.
template <typename Convert>
QList<ItemData> EachOf(const QList<ItemData>& items, Convert convert) {
  QList<ItemData> out;
  out.reserve(items.size());
  for (const ItemData& item : items) out.append(convert(item));
  return out;
}

}  // namespace

EncryptionPassphrase::EncryptionPassphrase(const AppSettings& settings) {
  bool ok = false;
  key_ = settings.bytes(AppSettings::kPassphraseKey, Base64Strict(kDefaultKey, ok), 32);
  iv_ = settings.bytes(AppSettings::kPassphraseIv, Base64Strict(kDefaultIv, ok), 16);
}

QByteArray EncryptionPassphrase::Crypt(const QByteArray& data) const {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  QByteArray out(data.size() + 16, '\0');
  int length = 0;
  int tail = 0;
  if (!context ||
      EVP_EncryptInit_ex(context.get(), EVP_aes_256_ctr(), nullptr, reinterpret_cast<const unsigned char*>(key_.constData()),
                         reinterpret_cast<const unsigned char*>(iv_.constData())) != 1 ||
      EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                        reinterpret_cast<const unsigned char*>(data.constData()), static_cast<int>(data.size())) != 1 ||
      EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(out.data()) + length, &tail) != 1) {
    throw std::runtime_error("AES-256-CTR is not available");
  }
  out.resize(length + tail);
  return out;
}

QString EncryptionPassphrase::encryptData(const QString& text) const {
  QByteArray padded = text.toUtf8();
  const int pad = 16 - static_cast<int>(padded.size() % 16);
  padded.append(pad, static_cast<char>(pad));
  return QString::fromLatin1(Crypt(padded).toBase64());
}

std::optional<QString> EncryptionPassphrase::TryDecrypt(const QString& base64) const {
  bool ok = false;
  const QByteArray cipher = Base64Strict(base64, ok);
  if (!ok || cipher.isEmpty() || cipher.size() % 16 != 0) return std::nullopt;
  QByteArray plain = Crypt(cipher);
  const int pad = static_cast<unsigned char>(plain.back());
  if (pad < 1 || pad > 16) return std::nullopt;
  for (int i = 0; i < pad; ++i) {
    if (static_cast<unsigned char>(plain[plain.size() - 1 - i]) != pad) return std::nullopt;
  }
  plain.chop(pad);
  return QString::fromUtf8(plain);
}

QString EncryptionPassphrase::decryptData(const QString& base64) const {
  return TryDecrypt(base64).value_or(base64);
}

namespace {

// Whether the model puts url together again with the passphrase it took, saying what the text
// said: an SRT URL with a passphrase whose every setting it read. One it cannot read (a mode
// word neither it nor the transport knows) would come back with the model's defaults in place
// of what was written (a caller written "mode=caler" as a listener): its passphrase is left
// where it stands, for the secret rule to store.
bool ModelRewrites(const LineupSchemeItem& model) {
  return model.schemeType == LineupSchemeType::srt && !model.passphrase.isEmpty() && model.unreadable.isEmpty();
}

}  // namespace

ItemData EncryptionPassphrase::encryptSRTPassphraseItem(const ItemData& item) const {
  ItemData copy = item.createCopy();
  LineupSchemeItem model;
  model.deconstructURL(copy.url);
  if (!ModelRewrites(model)) return copy;
  model.passphrase = kPrefix + encryptData(model.passphrase);
  copy.url = model.constructURL();
  return copy;
}

ItemData EncryptionPassphrase::decryptSRTPassphraseItem(const ItemData& item) const {
  ItemData copy = item.createCopy();
  LineupSchemeItem model;
  model.deconstructURL(copy.url);
  if (!ModelRewrites(model)) return copy;
  // The prefix is read whatever the version: an item of a first-version document keeps its
  // version when it is stored again, with the prefix. An unprefixed ciphertext is Base64 and
  // never starts with it.
  if (model.passphrase.startsWith(kPrefix)) {
    model.passphrase = decryptData(model.passphrase.mid(3));
  } else if (item.version == ItemData::kUnprefixedPassphraseVersion) {
    model.passphrase = decryptData(model.passphrase);
  }
  copy.url = model.constructURL();
  return copy;
}

QList<ItemData> EncryptionPassphrase::encryptSRTPassphraseList(const QList<ItemData>& items) const {
  return EachOf(items, [this](const ItemData& item) { return encryptSRTPassphraseItem(item); });
}

QList<ItemData> EncryptionPassphrase::decryptSRTPassphraseList(const QList<ItemData>& items) const {
  return EachOf(items, [this](const ItemData& item) { return decryptSRTPassphraseItem(item); });
}

namespace {

// Whether the URL model takes an SRT passphrase out of url: that one value is stored by the
// passphrase rule, in the model's form, and the other secrets around it are left to the rest.
bool ModelTakesPassphrase(const QString& url) {
  // The model takes a passphrase only under a key that begins with "pass" in any case, as
  // written or percent-encoded: a URL with neither is not taken apart to find none.
  if (!url.contains(QLatin1Char('%')) && !url.contains(QLatin1String("pass"), Qt::CaseInsensitive)) return false;
  LineupSchemeItem model;
  model.deconstructURL(url);
  return ModelRewrites(model);
}

// ModelTakesPassphrase for the URLs of one item, which ask it again after each step that most
// often leaves the URL as it was: the URL is taken apart again only when the step changed it.
class PassphraseTaken {
 public:
  bool operator()(const QString& url) {
    if (!known_ || url != url_) {
      url_ = url;
      taken_ = ModelTakesPassphrase(url);
      known_ = true;
    }
    return taken_;
  }

 private:
  QString url_;
  bool taken_ = false;
  bool known_ = false;
};

// Replaces every secret value of url but the model's passphrase with what `replace` makes of
// the value's text. The model writes its passphrase as the first "passphrase" item, before any
// other that may hold one; a later item of that name (in a fragment, a pasted address twice) is
// a secret like any other, whatever the transport takes from it. Where the model's passphrase
// may stand inside a run of another secret (a password run that took the query with it), a
// later item of that name is the first one the secret rule shows: `isModels`, where given,
// tells the model's value from it.
QString ReplaceOtherSecrets(const QString& url, bool skipPassphrase,
                            const std::function<std::string(const std::string&)>& replace,
                            const std::function<bool(const std::string&)>& isModels = nullptr) {
  const std::string text = url.toStdString();
  bool skipping = skipPassphrase;
  const std::string replaced =
      zvmaf::URI::ReplaceSecrets(text, [&](const std::string& key, const std::string& value) {
        if (skipping && key == "passphrase" && (!isModels || isModels(value))) {
          skipping = false;
          return value;
        }
        return replace(value);
      });
  return replaced == text ? url : QString::fromStdString(replaced);
}

// Whether text holds a character of the percent-encoded Base64 alphabet at `at`, and how many
// characters it takes.
size_t StoredCharAt(const std::string& text, size_t at) {
  const unsigned char c = static_cast<unsigned char>(text[at]);
  if (std::isalnum(c) != 0) return 1;
  if (c != '%' || at + 2 >= text.size()) return 0;
  const std::string escape{static_cast<char>(std::toupper(static_cast<unsigned char>(text[at + 1]))),
                           static_cast<char>(std::toupper(static_cast<unsigned char>(text[at + 2])))};
  return escape == "2B" || escape == "2F" || escape == "3D" ? 3 : 0;
}

// The stored values that the secret rule no longer finds in text, wherever they stand, with
// what `decrypt` makes of them; but for the model's passphrase with `skipPassphrase` (the first
// value stored under "passphrase"), which the passphrase rule reads. Storing replaces a password and a query value that overlap (a query
// value holding an "@" with what reads as a host after it) as one run, the "@" in it, so that
// the URL read back has neither a password nor that query. The values are looked for in
// `searched`, text of the same length with the values the secret rule has just read blanked
// out: such a value is a user's text, which may itself hold what reads as a stored value, and
// it is read once.
std::string DecryptStrayValues(const std::string& text, const std::string& searched, bool skipPassphrase,
                               const std::function<std::optional<std::string>(const std::string&)>& decrypt,
                               const std::function<bool(const std::string&)>& isModels = nullptr) {
  static const std::string kStored = "E1%3A";
  static const std::string kPassphrase = "passphrase=";
  std::string out;
  size_t done = 0;
  for (size_t at = searched.find(kStored); at != std::string::npos; at = searched.find(kStored, at)) {
    size_t end = at + kStored.size();
    while (end < searched.size()) {
      const size_t n = StoredCharAt(searched, end);
      if (n == 0) break;
      end += n;
    }
    const bool passphrase = skipPassphrase && at >= kPassphrase.size() &&
                            searched.compare(at - kPassphrase.size(), kPassphrase.size(), kPassphrase) == 0 &&
                            (!isModels || isModels(text.substr(at, end - at)));
    if (passphrase) skipPassphrase = false;
    if (const std::optional<std::string> plain =
            passphrase ? std::nullopt : decrypt(text.substr(at, end - at))) {
      out.append(text, done, at - done);
      out += *plain;
      done = end;
    }
    at = end;
  }
  if (done == 0) return text;
  out.append(text, done, std::string::npos);
  return out;
}

}  // namespace

std::string EncryptionPassphrase::StoredForm(const std::string& value) const {
  const QByteArray base64 = encryptData(QString::fromStdString(value)).toLatin1();
  return "E1%3A" + base64.toPercentEncoding().toStdString();
}

std::optional<std::string> EncryptionPassphrase::ReadStoredForm(const std::string& value) const {
  const QString stored = QUrl::fromPercentEncoding(QByteArray::fromStdString(value));
  if (!stored.startsWith(kPrefix)) return std::nullopt;
  const std::optional<QString> plain = TryDecrypt(stored.mid(3));
  if (!plain) return std::nullopt;
  return plain->toStdString();
}

ItemData EncryptionPassphrase::encryptSecretsItem(const ItemData& item) const {
  PassphraseTaken takesPassphrase;
  const bool skipPassphrase = takesPassphrase(item.url);
  // The passphrase rule changes only a URL whose model takes a passphrase.
  ItemData copy = skipPassphrase ? encryptSRTPassphraseItem(item) : item.createCopy();
  // The model's passphrase is the one just stored in its form: another "passphrase" item is a
  // secret like any other even where it is the first one the secret rule shows.
  LineupSchemeItem model;
  if (skipPassphrase) model.deconstructURL(item.url);
  const auto isModels = [&](const std::string& value) {
    const std::optional<std::string> plain = ReadStoredForm(value);
    return plain && QString::fromStdString(*plain) == model.passphrase;
  };
  // Text outside the secrets that the read would take for a stored value (a value copied out
  // of a stored document, typed under a key that is no secret) is stored in that form once
  // more: the read decrypts it once and gives it back as it was typed. What the read finds is
  // looked for as the read looks, around the secrets, so every other text is stored as before
  // and every file written before reads as it did.
  const QString searched = ReplaceOtherSecrets(
      copy.url, skipPassphrase, [](const std::string& value) { return std::string(value.size(), ' '); }, isModels);
  const std::string text = copy.url.toStdString();
  const std::string marked = DecryptStrayValues(
      text, searched.toStdString(), takesPassphrase(copy.url),
      [this](const std::string& run) -> std::optional<std::string> {
        if (!ReadStoredForm(run)) return std::nullopt;
        return StoredForm(run);
      });
  if (marked != text) copy.url = QString::fromStdString(marked);
  std::set<std::string> stored;
  const auto store = [&](const std::string& value) { return *stored.insert(StoredForm(value)).first; };
  copy.url = ReplaceOtherSecrets(copy.url, skipPassphrase, store, isModels);
  // Storing a run that holds what parted a value from the one after it (an "@", a "?", a "#")
  // shows the read other secrets than the typed text had, typed text in the stored form or in
  // the clear: each is stored as well, which may show the read others again. A value that holds
  // one stored just now is left: the read finds that one inside it.
  const auto holdsStored = [&](const std::string& value) {
    return std::any_of(stored.begin(), stored.end(),
                       [&](const std::string& s) { return value.find(s) != std::string::npos; });
  };
  for (int round = 0; round < 16; ++round) {
    const QString before = copy.url;
    copy.url = ReplaceOtherSecrets(
        copy.url, takesPassphrase(copy.url),
        [&](const std::string& value) { return holdsStored(value) ? value : store(value); }, isModels);
    if (copy.url == before) break;
  }
  return copy;
}

ItemData EncryptionPassphrase::decryptSecretsItem(const ItemData& item) const {
  ItemData copy = item.createCopy();
  const auto decrypt = [this](const std::string& value) { return ReadStoredForm(value); };
  // Each value the secret rule finds is read once, for both passes below.
  std::map<std::string, std::optional<std::string>> read;
  const auto readOnce = [&](const std::string& value) -> const std::optional<std::string>& {
    auto found = read.find(value);
    if (found == read.end()) found = read.emplace(value, decrypt(value)).first;
    return found->second;
  };
  PassphraseTaken takesPassphrase;
  const bool skipPassphrase = takesPassphrase(item.url);
  copy.url = ReplaceOtherSecrets(item.url, skipPassphrase,
                                 [&](const std::string& value) { return readOnce(value).value_or(value); });
  // The same text with every value read just now blanked out, byte for byte, for the stray
  // values to be looked for around them.
  const QString searched = ReplaceOtherSecrets(item.url, skipPassphrase, [&](const std::string& value) {
    const std::optional<std::string>& plain = readOnce(value);
    return plain ? std::string(plain->size(), ' ') : value;
  });
  // The model's passphrase may have been inside a value read just now (a password run that
  // took the query with it): it is left to the passphrase rule, which reads the model's form.
  // Which one that is the model tells: a value read just now may have shown the model's
  // passphrase before a later stored value of the same name, which is a stray one to read.
  const std::string text = copy.url.toStdString();
  const bool modelsPassphrase = takesPassphrase(copy.url);
  LineupSchemeItem model;
  if (modelsPassphrase) model.deconstructURL(copy.url);
  const auto isModels = [&](const std::string& run) {
    return QUrl::fromPercentEncoding(QByteArray::fromStdString(run)) == model.passphrase;
  };
  const std::string whole = DecryptStrayValues(text, searched.toStdString(), modelsPassphrase, decrypt, isModels);
  if (whole != text) copy.url = QString::fromStdString(whole);
  return takesPassphrase(copy.url) ? decryptSRTPassphraseItem(copy) : copy;
}

QList<ItemData> EncryptionPassphrase::encryptSecretsList(const QList<ItemData>& items) const {
  return EachOf(items, [this](const ItemData& item) { return encryptSecretsItem(item); });
}

QList<ItemData> EncryptionPassphrase::decryptSecretsList(const QList<ItemData>& items) const {
  return EachOf(items, [this](const ItemData& item) { return decryptSecretsItem(item); });
}

}  // namespace lumenar

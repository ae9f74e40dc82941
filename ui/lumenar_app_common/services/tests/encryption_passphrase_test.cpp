// Passphrase encryption against openssl's own AES-256-CTR, and the rules for stored items.
#include <gtest/gtest.h>

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>

#include "lumenar_app_common/data/lineup_scheme_item.h"
#include "lumenar_app_common/services/encryption_passphrase.h"
#include "testing/ui_test_support.h"

using namespace lumenar;

namespace {

// The Base64 ciphertext openssl makes of the PKCS#7-padded text.
QString OpenSslEncrypt(const QString& text, const QString& keyHex, const QString& ivHex) {
  QByteArray padded = text.toUtf8();
  const int pad = 16 - static_cast<int>(padded.size() % 16);
  padded.append(pad, static_cast<char>(pad));
  QProcess openssl;
  openssl.start("openssl", {"enc", "-aes-256-ctr", "-nosalt", "-K", keyHex, "-iv", ivHex});
  EXPECT_TRUE(openssl.waitForStarted(10000));
  openssl.write(padded);
  openssl.closeWriteChannel();
  EXPECT_TRUE(openssl.waitForFinished(10000));
  return QString::fromLatin1(openssl.readAllStandardOutput().toBase64());
}

const char* kKeyHex = "430eed55bda71f1f692e6e11ccaf324ddddf1a3eac3dad6e35ce5e5afd215e8e";
const char* kIvHex = "4eadd6999f1c2ebe6f621d64067eb10f";

class EncryptionTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  EncryptionPassphrase crypt{AppSettings(dir.filePath("settings.ini"))};
};

}  // namespace

TEST_F(EncryptionTest, MatchesOpenSslWithTheBuiltInKey) {
  EXPECT_EQ(crypt.encryptData("secret"), "3NQkNFDhuRvYOjzX2kML1w==");
  EXPECT_EQ(crypt.encryptData("0123456789abcdef"), "n4B1dQGghSbqCVe/sy1kuw48lqBnrVeMgXEkU/HhRZs=");
  for (const QString& text : {QString("secret"), QString("0123456789abcdef"), QString::fromUtf8("pässwörd €"),
                              QString(40, QLatin1Char('x')), QString()}) {
    EXPECT_EQ(crypt.encryptData(text), OpenSslEncrypt(text, kKeyHex, kIvHex)) << text.toStdString();
    EXPECT_EQ(crypt.decryptData(crypt.encryptData(text)), text);
  }
}

TEST_F(EncryptionTest, KeyAndIvAreSettings) {
  const QByteArray key(32, '\x11');
  const QByteArray iv(16, '\x22');
  {
    QSettings settings(dir.filePath("other.ini"), QSettings::IniFormat);
    settings.setValue(AppSettings::kPassphraseKey, QString(key.toBase64()));
    settings.setValue(AppSettings::kPassphraseIv, QString(iv.toBase64()));
  }
  EncryptionPassphrase other{AppSettings(dir.filePath("other.ini"))};
  EXPECT_EQ(other.encryptData("secret"), OpenSslEncrypt("secret", key.toHex(), iv.toHex()));
  EXPECT_NE(other.encryptData("secret"), crypt.encryptData("secret"));
}

TEST_F(EncryptionTest, DecryptFailuresGiveTheInputBack) {
  EXPECT_EQ(crypt.decryptData("not base64!"), "not base64!");
  EXPECT_EQ(crypt.decryptData("YWJj"), "YWJj");  // not a whole block
  // A block whose padding does not check out (plain text encrypted without padding).
  const QString unpadded = crypt.encryptData("0123456789abcdef").left(24);
  EXPECT_EQ(crypt.decryptData(unpadded), unpadded);
}

TEST_F(EncryptionTest, StoredItemsCarryThePrefixedPassphrase) {
  const ItemData plain("cam", "srt://10.0.0.1:9000?passphrase=secret");
  const ItemData stored = crypt.encryptSRTPassphraseItem(plain);
  EXPECT_EQ(stored.url, "srt://10.0.0.1:9000?latency=20&mode=caller&passphrase=E1%3A3NQkNFDhuRvYOjzX2kML1w%3D%3D");
  EXPECT_EQ(stored.uuid, plain.uuid);
  EXPECT_EQ(crypt.decryptSRTPassphraseItem(stored).url, "srt://10.0.0.1:9000?latency=20&mode=caller&passphrase=secret");
  EXPECT_EQ(plain.url, "srt://10.0.0.1:9000?passphrase=secret");  // the given item is unchanged
  // Encrypting an encrypted one encrypts again.
  EXPECT_NE(crypt.encryptSRTPassphraseItem(stored).url, stored.url);

  struct Case {
    int version;
    const char* url;
    const char* decrypted;
  };
  const Case cases[] = {
      {3, "udp://239.1.1.1:5000?passphrase=x", "udp://239.1.1.1:5000?passphrase=x"},  // not SRT: untouched
      {3, "srt://h:1?mode=caller", "srt://h:1?mode=caller"},                           // no passphrase: untouched
      {3, "srt://h:1?passphrase=plain", "srt://h:1?latency=20&mode=caller&passphrase=plain"},  // rebuilt only
      {1, "srt://h:1?passphrase=3NQkNFDhuRvYOjzX2kML1w%3D%3D", "srt://h:1?latency=20&mode=caller&passphrase=secret"},
      {1, "srt://h:1?passphrase=notb64", "srt://h:1?latency=20&mode=caller&passphrase=notb64"},
      {3, "srt://h:1?passphrase=E1%3Ajunk", "srt://h:1?latency=20&mode=caller&passphrase=junk"},
      // Every mode word of the transport stays its mode; one the model cannot read leaves the
      // URL as it was, never the model's listener in its place.
      {3, "srt://h:1?mode=client&passphrase=E1%3A3NQkNFDhuRvYOjzX2kML1w%3D%3D",
       "srt://h:1?latency=20&mode=caller&passphrase=secret"},
      {3, "srt://h:1?mode=caler&passphrase=E1%3A3NQkNFDhuRvYOjzX2kML1w%3D%3D",
       "srt://h:1?mode=caler&passphrase=E1%3A3NQkNFDhuRvYOjzX2kML1w%3D%3D"},
  };
  for (const Case& c : cases) {
    ItemData item("", c.url);
    item.version = c.version;
    EXPECT_EQ(crypt.decryptSRTPassphraseItem(item).url, c.decrypted) << c.url;
  }
  const ItemData udp("", "udp://:1");
  EXPECT_EQ(crypt.encryptSRTPassphraseItem(udp).url, "udp://:1");
  const ItemData unread("", "srt://h:1?mode=caler&passphrase=secret");
  EXPECT_EQ(crypt.encryptSRTPassphraseItem(unread).url, unread.url);
}

// What a document stores of an item reads back as the item was, in the URL model's form, and
// holds none of its secrets in the clear: also for an item of a first-version document, which
// keeps its version when it is stored again, and for a user without a password.
TEST_F(EncryptionTest, StoredItemsReadBackAsTheyWere) {
  struct Case {
    int version;
    const char* url;
    const char* secret;  // what the stored URL must not hold
    const char* read;
  };
  const Case cases[] = {
      {1, "srt://h:1?passphrase=secret", "secret", "srt://h:1?latency=20&mode=caller&passphrase=secret"},
      {3, "srt://h:1?passphrase=secret", "secret", "srt://h:1?latency=20&mode=caller&passphrase=secret"},
      // A caller stays a caller whatever word the transport reads it by; a mode word neither
      // the model nor the transport reads is kept as written, its passphrase stored all the same.
      {3, "srt://h:1?mode=client&passphrase=secretpass1", "secretpass1",
       "srt://h:1?latency=20&mode=caller&passphrase=secretpass1"},
      {1, "srt://h:1?MODE=Caller&passphrase=secretpass1", "secretpass1",
       "srt://h:1?latency=20&mode=caller&passphrase=secretpass1"},
      {3, "srt://h:1?mode=caler&passphrase=secretpass1", "secretpass1", "srt://h:1?mode=caler&passphrase=secretpass1"},
      {3, "rist://u:topsecret@h:1?secret=abcdef", "topsecret", "rist://u:topsecret@h:1?secret=abcdef"},
      {3, "qvtp://h:1?key=00112233", "00112233", "qvtp://h:1?key=00112233"},
      {3, "rtsp://admin@10.0.0.2/stream", "", "rtsp://admin@10.0.0.2/stream"},
      // A query value with an "@" and what reads as a host after it: the port, the query and
      // the "@" are stored encrypted together with the value, and read back all the same.
      {3, "rist://10.0.0.3:8000?secret=p@ssw0rd1234", "ssw0rd", "rist://10.0.0.3:8000?secret=p@ssw0rd1234"},
      {3, "rtsp://cam:554/live?token=ab@cd", "ab@cd", "rtsp://cam:554/live?token=ab@cd"},
      // A secret query value holding the first ":" after "://": the password runs from there to
      // the "@", and the run stored from the value's start takes the "&" that ended the value.
      {3, "rist://h?secret=a:topsecretvalue&x=@10.0.0.3:8000", "topsecretvalue",
       "rist://h?secret=a:topsecretvalue&x=@10.0.0.3:8000"},
      // The same run holding the SRT passphrase, already stored in the model's form (its escapes
      // kept: the passphrase is "a%3Ab0123456").
      {3, "srt://h:1?passphrase=a%253Ab0123456&x@y/z=1", "a%253Ab",
       "srt://h:1?latency=20&mode=caller&passphrase=a%253Ab0123456&x@y/z=1"},
      // A second passphrase item after a "#", which the log masking hides as well: stored
      // encrypted beside the model's passphrase (the stored-secrets fuzzer's find).
      {3, "srt://h:1?passphrase=secret&x#passphrase=fragsecret", "fragsecret",
       "srt://h:1?latency=20&mode=caller&passphrase=secret&x#passphrase=fragsecret"},
      // The model takes the last passphrase and writes it first.
      {3, "srt://h:1?passphrase=secret&x#passphrase=fragsecret&passphrase=third", "fragsecret",
       "srt://h:1?latency=20&mode=caller&passphrase=third&x#passphrase=fragsecret"},
      // The model's passphrase inside the password's run (the "@" after it reads as the user
      // information's end): the fragment's passphrase is no longer the first the secret rule
      // shows, and is stored encrypted all the same.
      {3, "srt://h:1?passphrase=secret&@x#passphrase=fragsecret", "fragsecret",
       "srt://h:1?latency=20&mode=caller&passphrase=secret&@x#passphrase=fragsecret"},
      // A query that starts inside the password hides a secret item until the password is
      // stored; its text, the same as the secret after it, is stored encrypted as well.
      {3, "rist://:?@?sec=E0:#I3sk&sec=E0:#I3sk", "E0:#I3sk", "rist://:?@?sec=E0:#I3sk&sec=E0:#I3sk"},
      {3, "rist://u:p@h?q=1@h?sec=E0:#I3sk&sec=E0:#I3sk", "E0:#I3sk",
       "rist://u:p@h?q=1@h?sec=E0:#I3sk&sec=E0:#I3sk"},
  };
  for (const Case& c : cases) {
    ItemData item("cam", c.url);
    item.version = c.version;
    const ItemData stored = crypt.encryptSecretsItem(item);
    if (*c.secret != '\0') {
      EXPECT_FALSE(stored.url.contains(c.secret)) << stored.url.toStdString();
    }
    EXPECT_EQ(crypt.decryptSecretsItem(stored).url, c.read) << c.version << " " << c.url;
  }
  // A first-version passphrase that is itself the text of a stored value is read once, not
  // twice.
  const QString lookalike = crypt.encryptData("inner");
  ItemData item("cam", "srt://h:1?passphrase=" + lookalike);
  item.version = 1;
  const ItemData read = crypt.decryptSecretsItem(crypt.encryptSecretsItem(item));
  LineupSchemeItem model;
  model.deconstructURL(read.url);
  EXPECT_EQ(model.passphrase, lookalike);
  // So is any other secret whose text holds a stored value, whether the URL model takes the
  // item's passphrase or not (a host it cannot take leaves it to the secret rule).
  const QString stored = "E1%3A" + QString::fromLatin1(crypt.encryptData("inner").toLatin1().toPercentEncoding());
  for (const QString& url : {"rist://h:1?secret=ab" + stored, "srt://[h:1]:0?passphrase=ab" + stored,
                             "rtsp://u:" + stored + "@h/live"}) {
    const ItemData typed("cam", url);
    EXPECT_EQ(crypt.decryptSecretsItem(crypt.encryptSecretsItem(typed)).url, url);
  }
  // A stored value typed outside any secret (under a key that is no secret, or under one the
  // read only sees once a run before it is stored) comes back as typed; a document written
  // before with such a text reads as it did (decrypted: the read is unchanged).
  const QString raw = "E1:" + crypt.encryptData("inner");
  // The same under a second passphrase item after the model's, which stands inside a password
  // run: it is no longer the first the read sees, and is read as the stray value it is.
  for (const QString& url : {"rist://h:1?label=" + stored, "udp://h:1?a=" + stored + "&b=" + stored,
                             "rist://u:==@h?q=1@h?secret=" + raw,
                             "srt://:0?latency=20&mode=listener&passphrase=3w%3Dk%3D&key@10.sec//h:0:0?passphrase=" + stored}) {
    const ItemData typed("cam", url);
    const ItemData written = crypt.encryptSecretsItem(typed);
    EXPECT_EQ(crypt.decryptSecretsItem(written).url, url) << written.url.toStdString();
  }
  EXPECT_EQ(crypt.decryptSecretsItem(ItemData("cam", "rist://h:1?label=" + stored)).url, "rist://h:1?label=inner");
}

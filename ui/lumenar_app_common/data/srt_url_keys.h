// The query keys of an srt:// address as the SRT transport reads them, and the words of its
// connection modes. Keys are read whole, their ASCII letters in lower case, from the engine's
// own table (zvmaf/common/zvmaf_uri_keys.h, which the UI links with the URL masking): the URL
// model takes its fields from these keys, keeps another tool's key among the settings that set
// nothing here (named to the user as not used), and the address rules refuse a near miss of a
// key of ours: what the dialogs show, play and store is what the transport reads. The mode words
// mirror the engine's ConnectionModeWords; the dialog's SRT test holds the two to each other.
#pragma once

#include <QList>
#include <QString>

#include <optional>

#include "lumenar_app_common/data/lineup_scheme_item.h"

namespace lumenar {

// ASCII letters in lower case, the rest as it is: how the transport compares keys and words.
QString srtLowered(const QString& text);

// The setting a key stands for: the URL model's own fields, another setting the transport
// reads (kept by the model as written), or none.
enum class SrtKey { none, mode, passphrase, streamid, latency, localport, localaddress, interface, other };

struct SrtKeyName {
  const char* text;
  bool prefix;  // never set: every key is a whole word
  SrtKey key;
};
const QList<SrtKeyName>& srtKeyNames();
SrtKey srtKeyOf(const QString& key);

// How a key of a transport with a secret (srt, rist, qvtp: the scheme's name) that the
// transport does not read is taken: another tool's (sets nothing here, is named as not used) or
// a near miss of one of ours (a misspelt or run-together key, one that names a secret: refused).
enum class KeyStanding { read, foreign, nearMiss };
KeyStanding keyStanding(const QString& scheme, const QString& key);
// The key as a refusal may name it, or "*****" where it may hold the secret it was meant to carry.
QString shownKey(const QString& scheme, const QString& key);
// Whether a value that is no secret's holds "?" or ";": settings run together, a secret among
// them perhaps.
bool runsSettingsTogether(const QString& value);
// Whether the key carries the transport's secret.
bool isSecretKey(const QString& scheme, const QString& key);

struct SrtModeWord {
  const char* word;
  SRTMode mode;
};
const QList<SrtModeWord>& srtModeWords();
// The mode a word names, in any case; none for a word the transport does not know.
std::optional<SRTMode> srtModeOf(const QString& word);

// An srt:// address without the "programnumber" the command line reads apart from it (its
// transport refuses the key); any other address as it is. Earlier versions stored such an
// address in the recent list as the command line gave it, and it is read back without the key.
QString srtWithoutProgramNumber(const QString& address);

}  // namespace lumenar

// The query keys of an srt:// address as the SRT transport reads them, and the words of its
// connection modes. Keys are compared with their ASCII letters in lower case, each named whole
// or by its beginning ("pass" stands for "passphrase", "passphrasehexstr", ...); the first row
// that takes a key decides, so "tsbpddelay" is a latency and "side", which begins like a stream
// id's "sid", names nothing. The URL model takes its fields from these keys and the address
// rules refuse any other: what the dialogs show, play and store is what the transport reads.
// The engine holds the same table behind its own walls (kovisrt::io::UriKeyNames and
// ConnectionModeWords); the dialog's SRT test holds the two to each other.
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
  bool prefix;  // the beginning of every key it stands for; otherwise a whole key
  SrtKey key;
};
// In the order they are tried.
const QList<SrtKeyName>& srtKeyNames();
SrtKey srtKeyOf(const QString& key);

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

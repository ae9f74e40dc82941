// LineupSchemeItem: the UI's model of a stream URL. deconstructURL takes a URL text apart
// into the scheme type, host, port and the SRT or UDP settings the stream dialogs edit;
// constructURL puts one together again in one fixed form (query keys in the model's order,
// values percent-encoded). The passphrase encryption rewrites stored URLs through it, the
// stream items show their short names with it, and the player front asks it whether a host
// is multicast. A plain value, made fresh for each use.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace lumenar {

enum class LineupSchemeType { srt, udp, hls, unknown };
enum class SRTMode { caller, listener, rendezvous };
enum class UDPMode { unicast, multicast };

struct ParsedUrl;

class LineupSchemeItem {
 public:
  // Query parameters in URL order, one value per key.
  using Parameters = QList<QPair<QString, QString>>;

  void deconstructURL(const QString& url);
  QString constructURL() const;

  // An IPv4 address of 224.0.0.0 to 239.255.255.255, or an IPv6 address of the ffXX:: form.
  static bool isMulticast(const QString& host);
  // Percent-encodes every character but letters, digits and - _ . ! ~ * ' ( ).
  static QString encodeComponent(const QString& text);

  LineupSchemeType schemeType = LineupSchemeType::srt;
  QString url;
  QString host;  // an IPv6 address without brackets; for hls the whole URL
  int port = 5000;
  SRTMode srtMode = SRTMode::listener;
  UDPMode udpMode = UDPMode::unicast;
  // The SRT passphrase and stream id as a connection uses them, from whichever query key the
  // transport takes them (see srt_url_keys.h); written back under "passphrase" and "streamid",
  // as the mode, latency, local port, local address and interface under their own names.
  QString passphrase;
  QString streamid;
  int latency = 20;
  int localport = 0;
  QString localaddress;
  QString interface;  // the query key "interface", of UDP and SRT
  Parameters extraParameters;
  // Why the last URL taken apart had a setting the model could not read (an SRT "latency"
  // or "localport" that is not a number, a "mode" word neither it nor the transport knows), in
  // the user's words; empty when it read them all. The model then holds values the text did
  // not give, and its URL would not say what the text said.
  QString unreadable;
  // The keys of the last SRT URL taken apart that the transport does not read, as written
  // (a misspelt "pasphrase"). They stay among the extra parameters: the URL written back
  // still says what the text said, which no one should play or store.
  QStringList unknownKeys;
  // The keys of the last SRT URL taken apart that belong to another tool (set nothing here and
  // are no slip of a key of ours), as written. They stay among the extra parameters, so the
  // transport is handed them as they came and names them; the user is told they are not used.
  QStringList foreignKeys;

 private:
  void Reset();
  void ReadSrtSettings(const ParsedUrl& parsed);
};

// The parts of a URI as the URL model and the stream items read them, the way the engine reads
// the same text: white space around it does not count, and the query of a transport address
// (any "scheme://" but the web's and file:) runs to the end of the text, "#" included, with a
// "+" kept as it is. False for a text that is not a URI (a bad port, a bad escape in the query,
// a bad IPv6 literal).
struct ParsedUrl {
  QString scheme;  // lower case; empty without one
  QString host;    // lower case; IPv6 without brackets
  int port = 0;    // 0 when none is written (80 or 443 for http and https)
  QString path;
  // Percent escapes decoded; in a web address's query a "+" is a blank, as in a form.
  LineupSchemeItem::Parameters query;  // one value per key, the last given
  LineupSchemeItem::Parameters pairs;  // every pair in URL order, repeated keys too
  QStringList bare;                    // the keys of items written without "="
};
bool parseUrl(const QString& text, ParsedUrl& out);

}  // namespace lumenar

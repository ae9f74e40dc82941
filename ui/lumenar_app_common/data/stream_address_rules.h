// The rules a stream address meets before the program opens it or keeps it in a list: no
// control character inside it; a scheme some input of the program reads; for SRT and UDP a
// host the input can open and a port; no port beyond 65535; for SRT an Advanced form's latency
// (20-8000) and each key the transport reads (srt_url_keys.h) with a value the URL model can
// read, since the stream dialog plays the model's text of an address: a setting it cannot read
// would have a default played in its place (a typo in "latency" turning an encrypted caller
// into an open listener). For SRT, RIST and qvtp, a near miss of a key the transport reads is
// refused (a misspelt "passphrase" would be left out unseen), as is an empty secret, an item
// without "=" that is no key of theirs (a secret pasted without its key) and a "?" or ";"
// outside a secret (settings run together); another tool's key is kept, and named as not used.
// The stream dialog and the command line both ask these rules, so one text is refused, or
// opened, the same way by either; a refusal says why in the user's words.
#pragma once

#include <QString>
#include <QStringList>

namespace lumenar {

struct AddressVerdict {
  bool accepted = true;
  // Why not, where it can be said ("port 1-65535"); empty for a text that is no address.
  QString reason;
  // A key refused as unknown: its value may be a secret under a misspelt name, and is blanked
  // where the address is named.
  QString unknownKey;

  // "Invalid URL", and the reason after it: the dialog's message under its field.
  QString message() const;
  // The same, naming the address (its secrets masked): the start face's text.
  QString messageFor(const QString& address) const;
};

// What a text without "scheme://" is: the command line takes it for a file's path, the stream
// dialog for no address.
enum class WithoutScheme { refused, filePath };

AddressVerdict checkStreamAddress(const QString& text, WithoutScheme withoutScheme = WithoutScheme::refused);
// The part of the rules an address read from a stream list meets: what is read is what was
// written (no control character inside it, only SRT settings the transport and the model
// read). Its scheme, host and port are left as they were stored.
AddressVerdict checkStoredAddress(const QString& text);

// The keys of an SRT, RIST or qvtp address that belong to another tool: they set nothing here,
// and the user is told so where the stream plays.
QStringList unusedSettings(const QString& text);

// A host an SRT or UDP input can open: none (it listens), an IP address or a host name.
bool hostOpenable(const QString& host);

}  // namespace lumenar

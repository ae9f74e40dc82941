// The UI's debug log: single lines that name the operation ("openVideoPlayer catch: ..."),
// written through Qt's message handler. Stream URLs carry secrets, so every URL a line shows
// goes through maskUrl first.
#pragma once

#include <QString>

namespace lumenar {

void debugLog(const QString& line);

// The URL with its secrets (SRT passphrase, keys, user password) blanked; of an SRT, RIST or
// qvtp URL only what the transport reads is shown.
QString maskUrl(const QString& url);
// A line of text with the same done to every URL in it, the words around them kept.
QString maskLine(const QString& line);

// A JSON text, well-formed or not, with every string in it masked as a URL of its own (so
// that each URL is read by its own scheme's rule and none hides the next) and the text
// between the strings masked as well.
QString maskJsonText(const QString& text);

}  // namespace lumenar

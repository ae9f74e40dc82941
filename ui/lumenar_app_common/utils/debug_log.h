// The UI's debug log: single lines that name the operation ("openVideoPlayer catch: ..."),
// written through Qt's message handler. Stream URLs carry secrets, so every URL a line shows
// goes through maskUrl first.
#pragma once

#include <QString>

namespace lumenar {

void debugLog(const QString& line);

// The URL with its secrets (SRT passphrase, keys, user password) blanked.
QString maskUrl(const QString& url);

}  // namespace lumenar

// The texts a snapshot stores beside its picture: the latest KLV packet of every PID and the
// pipeline statistics with the secrets of their URLs blanked. Apart from the rendering and the
// files (snapshot.h), so that they are built from texts alone.
#pragma once

#include <QString>

#include <map>

namespace lumenar {

class KLVItem;

// One block per PID in the given order, each a JSON object with "timestamp" and "stream"
// ("pid", "klv-packet"); the empty text without PIDs.
QString buildKLVString(const QString& timestamp, const std::map<QString, KLVItem>& items);
// The three statistics texts re-indented, one per line; a text that does not parse gives an
// empty line. URLs in them have their secrets blanked.
QString buildStatsString(const QString& input, const QString& videoDecoder, const QString& audioDecoder);

}  // namespace lumenar

// The UI's readers of outside text: the preference and stream-list documents (and the merge of
// a list's changes onto one), dates, stream URLs and the rules they are checked by, indented
// JSON and the strict merge of the engine's statistics and program tables.
// The first byte picks the reader; a text that reads must also survive being written back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lumenar_app_common/data/app_prefs_data.h"
#include "lumenar_app_common/data/lineup_scheme_item.h"
#include "lumenar_app_common/data/stream_address_rules.h"
#include "lumenar_app_common/data/stream_list_document.h"
#include "lumenar_app_common/utils/date_time.h"
#include "lumenar_app_common/utils/util.h"
#include "ondrel_glint/messages/iostats/zvmaf_iostats_messages.h"
#include "ondrel_glint/messages/media/zvmaf_media_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const QString qtext = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  using namespace lumenar;
  try {
    switch (data[0] % 7) {
      case 0:
        if (auto prefs = AppPrefsData::fromJsonText(text, "/downloads")) {
          if (AppPrefsData::fromJsonText(prefs->toJsonText(), "/downloads") != prefs) __builtin_trap();
        }
        break;
      case 1:
        if (auto items = readStreamList(kRecentListKey, text)) {
          const std::string written = writeStreamList(kRecentListKey, *items);
          if (!readStreamList(kRecentListKey, written)) __builtin_trap();
          // A save whose list and document did not change writes them as they are; one whose
          // list lost every entry writes none, duplicate uuids or not.
          StreamListMergeRule recent;
          recent.limit = 20;
          recent.onePerAddressAndName = true;
          if (mergeStreamLists(*items, *items, *items, recent) != *items) __builtin_trap();
          if (mergeStreamLists({}, *items, *items) != *items) __builtin_trap();
          if (!mergeStreamLists(*items, {}, *items).isEmpty()) __builtin_trap();
        }
        break;
      case 2:
        if (auto date = DateTime::parse(qtext)) {
          auto again = DateTime::parse(date->toIso8601String());
          if (!again || again->microsecondsSinceEpoch() != date->microsecondsSinceEpoch()) __builtin_trap();
          toIso8601String(*date);
        }
        break;
      case 3: {
        LineupSchemeItem item;
        item.deconstructURL(qtext);
        LineupSchemeItem again;
        again.deconstructURL(item.constructURL());
        ItemData("", qtext).getTitle();
        // An SRT address the rules let through is one the model reads whole, at its port, with
        // only keys the transport reads; the URL it writes of it reads as the same stream.
        checkStreamAddress(qtext, WithoutScheme::filePath).messageFor(qtext);
        checkStoredAddress(qtext);
        if (checkStreamAddress(qtext).accepted && item.schemeType == LineupSchemeType::srt) {
          if (!item.unreadable.isEmpty() || !item.unknownKeys.isEmpty() || item.port < 1 || item.port > 65535) {
            __builtin_trap();
          }
          if (again.srtMode != item.srtMode || again.passphrase != item.passphrase || again.streamid != item.streamid ||
              again.latency != item.latency || again.localport != item.localport ||
              again.localaddress != item.localaddress || !again.unknownKeys.isEmpty()) {
            __builtin_trap();
          }
        }
        break;
      }
      case 4:
        prettyJson(text, 2);
        break;
      case 5:
        ondrel_glint::iostats::IOStats::fromJsonText(text).inputStats().endpoints();
        break;
      case 6:
        ondrel_glint::media::PMT::fromJsonText(text).pmtStream();
        ondrel_glint::media::PAT::fromJsonText(text);
        break;
    }
  } catch (const ondrel_glint::FormatError&) {
  }
  return 0;
}

// Any bytes handed to the KLV decoder with the built-in dictionary end in a result or a KLV
// exception, never a crash; a result always writes as JSON that a strict parser accepts with
// valid UTF-8, since the UI parses it strictly.
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "klv/zvmaf_klv_decoder.h"
#include "klv/zvmaf_klv_json_writer.h"
#include "klv/zvmaf_klv_uas_dictionary.h"

namespace {

const uint8_t kUASKey[16] = {0x06, 0x0E, 0x2B, 0x34, 0x02, 0x0B, 0x01, 0x01,
                             0x0E, 0x01, 0x03, 0x01, 0x01, 0x00, 0x00, 0x00};

struct Dictionaries {
  rapidjson::Document uas;
  // The same sets under another name: no checksum, so whole packets reach the text writer.
  rapidjson::Document unchecked;
};

const Dictionaries& GetDictionaries() {
  static const Dictionaries* dictionaries = [] {
    auto* d = new Dictionaries;
    d->uas.Parse(zvmaf::klv::GetUASDictionaryText());
    d->unchecked.Parse(zvmaf::klv::GetUASDictionaryText());
    d->unchecked["items"][0]["name"].SetString("unchecked");
    if (d->uas.HasParseError() || d->unchecked.HasParseError()) __builtin_trap();
    return d;
  }();
  return *dictionaries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t options = data[0];
  // Half the inputs start with the key, so the search for it is not what the run spends on.
  std::vector<uint8_t> bytes;
  if (options & 1) bytes.assign(kUASKey, kUASKey + sizeof(kUASKey));
  bytes.insert(bytes.end(), data + 1, data + size);

  const Dictionaries& dictionaries = GetDictionaries();
  const rapidjson::Document& dictionary = (options & 2) ? dictionaries.unchecked : dictionaries.uas;
  rapidjson::Document result;
  try {
    zvmaf::klv::DecodePackets(dictionary, bytes.data(), bytes.size(), result);
  } catch (const zvmaf::klv::KLVException&) {
    return 0;
  }
  std::string text;
  if (!zvmaf::klv::WriteKLVText(result, text)) __builtin_trap();
  rapidjson::Document reparsed;
  reparsed.Parse<rapidjson::kParseValidateEncodingFlag>(text.c_str(), text.size());
  if (reparsed.HasParseError() || !reparsed.IsObject()) __builtin_trap();
  return 0;
}

// The metadata list printed for people: a count line, one line per entry with a hex dump of
// its bytes, and the framework's sequence and debug records decoded.
#include <cstdlib>
#include <string>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_compat_time.h"
#include "zvmaf/common/zvmaf_crc.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/common/zvmaf_timestamp.h"
#include "zvmaf/media/zvmaf_media_metadata.h"
#include "zvmaf/media/zvmaf_media_proto.h"

namespace zvmaf {
namespace media {

// Member initialisers run before this body, so magic_ already equals MAGIC here. Report tests the
// same mark before it reads any other field, and the destructor tests it and then zeroes it.
MetaData::ReportParams::ReportParams() { ZVMAF_INTEGRITY_CHECK(MAGIC == magic_); }

MetaData::ReportParams::~ReportParams() {
  ZVMAF_INTEGRITY_CHECK(MAGIC == magic_);
  magic_ = 0;
}

namespace {

// 7 x 24 x 3600 seconds in microseconds. PrintTimeStampLines treats values below this size as
// elapsed time and gives no calendar date for them.
constexpr int64_t kSevenDaysUS = 604800000000LL;

// The range test comes before the cast, so a negative count never turns into a huge size_t;
// outside 1 to 1024 the result is an empty string.
std::string Indent(int64_t count) {
  return count >= 1 && count <= 1024 ? std::string(static_cast<size_t>(count), ' ') : std::string();
}

// Single-byte groups, 24 at most, for the key/value lines of a debug record.
void PrintPairBytes(std::string& out, const std::string& bytes, uint32_t format) {
  String::PrintBinaryParams params;
  params.append_ = true;
  params.format_ = format;
  params.groupSize_ = 1;
  params.maxGroups_ = 24;
  params.groupsPerLine_ = 24;
  // With 24 groups allowed and 24 per line the dump stays on one row; the empty separator keeps
  // the printer from adding a line break of its own.
  params.lineSeparator_.clear();
  params.ellipsis_ = "......";
  String::PrintBinaryData(out, bytes, params);
}

// lineStart carries the newline and the indent, so each line begins with its break and none is
// left at the end.
void PrintTimeStampLines(std::string& out, const std::string& lineStart, int64_t timeUS) {
  out += lineStart;
  String::CatF(out, "   TimeStamp: %lld(uS) ", static_cast<long long>(timeUS));
  const TimeStamp stamp(timeUS, 1, 1000000);
  out += String::FromDouble(stamp.GetSeconds(1000), 4);
  out += "(S)";
  // The absolute value lets times far before zero get dates too. 604799999999 prints seconds only;
  // 604800000000 also prints the UTC and local forms on a second line.
  if (std::llabs(timeUS) >= kSevenDaysUS) {
    const char* format = "%Y:%m:%d:%H.%M.%S(%Z)";
    std::string utc;
    std::string local;
    Compat::StrFTimeGM(utc, stamp, format);
    Compat::StrFTimeLocal(local, stamp, format);
    out += lineStart;
    out += "       ";
    out += utc;
    out += " ";
    out += local;
  }
}

// A field that is present but holds -1 counts as no time, just like an absent one.
bool HasTimeToPrint(bool has, int64_t timeUS) {
  return has && timeUS != -1 && TimeStamp::IsValidValue(timeUS);
}

// Appends to what Report has already written for the entry. The hex dump comes first, so an entry
// that fails to parse still shows its bytes above the error line.
void PrintSequenceInfo(std::string& out, const std::string& i2, const MetaData::Entry& entry) {
  ::zvmaf::proto::SequenceInfo info;
  if (!MetaData::ParseEntry(info, entry)) {
    String::CatF(out, "\n%s   Unable to Parse MetaDataSequenceInfo.", i2.c_str());
    return;
  }
  String::CatF(out, "\n%s   Name: %s\n%s   Sequence: %llu", i2.c_str(), info.module_name().c_str(),
               i2.c_str(), static_cast<unsigned long long>(info.sequence_number()));
  if (info.has_alt_sequence_number()) {
    String::CatF(out, " : %llu", static_cast<unsigned long long>(info.alt_sequence_number()));
  }
  if (HasTimeToPrint(info.has_timestamp_us(), info.timestamp_us())) {
    PrintTimeStampLines(out, "\n" + i2, info.timestamp_us());
  }
  // Tested by value and not by presence: an unset field is judged by the default the schema gives
  // it.
  if (info.jitter_us() != -1) {
    String::CatF(out, "\n%s   JitterUS: %lld", i2.c_str(), static_cast<long long>(info.jitter_us()));
  }
}

void PrintInputBreak(std::string& out, const std::string& i2, const MetaData::Entry& entry) {
  proto::InputBreak info;
  if (!MetaData::ParseEntry(info, entry)) {
    String::CatF(out, "\n%s   Unable to Parse MetaDataInputBreak.", i2.c_str());
    return;
  }
  // kinds is a bit mask, so several words can appear. Silence is tested last so that the duration
  // follows it: kinds 5 with silence_ms 40 prints " New Source Silence (40 ms)".
  String::CatF(out, "\n%s   Input Break:%s%s%s%s", i2.c_str(), (info.kinds() & 1) != 0 ? " New Source" : "",
               (info.kinds() & 2) != 0 ? " Packets Lost" : "", (info.kinds() & 8) != 0 ? " Damaged" : "",
               (info.kinds() & 4) != 0 ? " Silence" : "");
  if (info.silence_ms() > 0) String::CatF(out, " (%u ms)", info.silence_ms());
}

void PrintDebugInfo(std::string& out, const std::string& i2, const MetaData::Entry& entry) {
  ::zvmaf::proto::DebugInfo info;
  if (!MetaData::ParseEntry(info, entry)) {
    String::CatF(out, "\n%s   Unable to Parse MetaDataDebugInfo.", i2.c_str());
    return;
  }
  const std::string lineStart = "\n" + i2;
  out += lineStart;
  // The location is built from whichever parts exist, for example "a.cc:12:Run():". A line number
  // of 0 is left out like a missing one.
  if (!info.filename().empty()) out += info.filename() + ":";
  if (info.has_lineno() && info.lineno() != 0) {
    String::CatF(out, "%llu:", static_cast<unsigned long long>(info.lineno()));
  }
  if (!info.function().empty()) out += info.function() + "():";
  if (!info.module_name().empty()) out += lineStart + "   ModuleName: " + info.module_name();
  if (info.has_sequence_number()) {
    out += lineStart;
    String::CatF(out, "   SequenceNo: %llu", static_cast<unsigned long long>(info.sequence_number()));
  }
  if (HasTimeToPrint(info.has_timestamp_us(), info.timestamp_us())) {
    PrintTimeStampLines(out, lineStart, info.timestamp_us());
  }
  const std::string pairStart = lineStart + "     ";
  for (int i = 0; i < info.kvpairs_size(); ++i) {
    const ::zvmaf::proto::KeyValuePair& pair = info.kvpairs(i);
    out += pairStart;
    String::CatF(out, "P[%d]:", i);
    const std::string& key = pair.key();
    const std::string& value = pair.value();
    // A pair with neither key nor value keeps its "P[i]:" label, so the numbering still matches
    // the record.
    if (key.empty() && value.empty()) continue;
    const bool keyText = String::IsPrintable(key);
    // Text pairs fit on the label's line. If either side is unprintable, key and value each get
    // their own rows below.
    if (keyText && String::IsPrintable(value)) {
      out += " " + key + ": " + value;
      continue;
    }
    if (!key.empty()) {
      out += pairStart + "    Key: ";
      if (keyText) {
        out += key;
      } else {
        PrintPairBytes(out, key, String::PrintBinaryParams::FORMAT_HEXU);
      }
      // Nine spaces match the width of "    Key: " and "  Value: ", which puts the character row
      // directly under the bytes.
      out += pairStart + "         ";
      PrintPairBytes(out, key, String::PrintBinaryParams::FORMAT_PRN1);
    }
    if (!value.empty()) {
      out += pairStart + "  Value: ";
      PrintPairBytes(out, value, String::PrintBinaryParams::FORMAT_HEXU);
      out += pairStart + "         ";
      PrintPairBytes(out, value, String::PrintBinaryParams::FORMAT_PRN1);
    }
  }
}

}  // namespace

void MetaData::Report(std::string& out, const ReportParams& params) const {
  ZVMAF_INTEGRITY_CHECK(ReportParams::MAGIC == params.magic_);
  // Without append the caller's old text is dropped; the helpers below rely on this, as they only
  // ever append.
  if (!params.append) out.clear();
  const std::string i0 = Indent(params.indent);
  const std::string i1 = Indent(params.entryIndent);
  const std::string i2 = Indent(params.detailIndent);
  String::CatF(out, "%sMetaData: Count=%d\n", i0.c_str(), GetCount());

  String::PrintBinaryParams hex;
  hex.append_ = true;
  hex.format_ = String::PrintBinaryParams::FORMAT_HEXU;
  // Negative settings must not reach the unsigned fields: the two counts fall back to 0 and the
  // group size to 1. The defaults allow 23 groups of 4, that is 92 bytes, in rows of 32.
  hex.maxGroups_ = params.hexMaxGroups > 0 ? static_cast<uint64_t>(params.hexMaxGroups) : 0;
  hex.groupSize_ = params.hexGroupSize > 0 ? static_cast<uint64_t>(params.hexGroupSize) : 1;
  hex.groupsPerLine_ = params.hexGroupsPerLine > 0 ? static_cast<uint64_t>(params.hexGroupsPerLine) : 0;
  hex.lineSeparator_ = "\n" + i2;
  hex.ellipsis_ = "......";

  for (int i = 0; i < GetCount(); ++i) {
    const Entry& entry = list_->Get(i);
    const std::string& bytes = entry.metadata();
    const char* subTypeName = ToString(entry.metadata_subtype());
    const bool unsetSubType = String::CaseIsEqual(subTypeName, "UNSET");
    // The count line already ends in a newline, so only later entries start with one. An entry
    // with bytes leaves its last line open for the next entry to close.
    String::CatF(out, "%s%s[%d]: Type:%s%s%s Size:%llu", i == 0 ? "" : "\n", i1.c_str(), i,
                 ToString(entry.metadata_type()), unsetSubType ? "" : ":", unsetSubType ? "" : subTypeName,
                 static_cast<unsigned long long>(bytes.size()));
    if (params.printCRC) {
      String::CatF(out, " CRC:%X", CRC::Compute(bytes.data(), bytes.size(), CRC::TYPE_32_CRC));
    }
    // Leaves before the decoders as well, so a record that serialised to zero bytes shows only its
    // type, size and CRC.
    if (bytes.empty()) {
      out += "\n";
      continue;
    }
    out += "\n" + i2;
    String::PrintBinaryData(out, bytes, hex);
    // Subtypes are looked at only under this type; other entries end with their hex dump.
    if (entry.metadata_type() == proto::METADATA_TYPE_APPLICATION_DEFINED) {
      if (entry.metadata_subtype() == proto::METADATA_SUBTYPE_APPLICATION_DEFINED_SEQUENCE_INFO) {
        PrintSequenceInfo(out, i2, entry);
      } else if (entry.metadata_subtype() == proto::METADATA_SUBTYPE_APPLICATION_DEFINED_DEBUG_INFO) {
        PrintDebugInfo(out, i2, entry);
      } else if (entry.metadata_subtype() == proto::METADATA_SUBTYPE_APPLICATION_DEFINED_INPUT_BREAK) {
        PrintInputBreak(out, i2, entry);
      }
    }
  }
}

std::string MetaData::Report(const ReportParams& params) const {
  std::string out;
  Report(out, params);
  return out;
}

// The temporary lives until the call returns. Its append is false, so out is replaced.
void MetaData::Report(std::string& out) const { Report(out, ReportParams()); }

std::string MetaData::Report() const {
  std::string out;
  Report(out);
  return out;
}

}  // namespace media
}  // namespace zvmaf

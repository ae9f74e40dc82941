// The JSON texts a snapshot writes beside its picture, over outside text. The first byte picks:
//   0: a statistics text, re-indented with the secrets of its URLs blanked: a text that parses
//      comes out as the same document (members, order, numbers) with every string value masked
//      by the URL rule, and one that does not comes out empty;
//   1: the masking of a JSON text that need not parse (the debug line of a text that failed):
//      the text around one string holding a URL with a secret, the secret's letters (Q and Z,
//      which nothing else of the text holds) never come out;
//   2: the KLV texts of PIDs: every block written is a JSON object whose packet is the PID's
//      text, re-indented.
#include <rapidjson/document.h>

#include <QString>

#include <cstddef>
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lumenar_app/utils/snapshot_texts.h"
#include "lumenar_app_common/services/klv_state.h"
#include "lumenar_app_common/utils/debug_log.h"
#include "lumenar_app_common/utils/json_text.h"
#include "ondrel_glint/messages/ondrel_json.h"

namespace {

bool Parse(std::string_view text, rapidjson::Document& document) {
  try {
    ondrel_glint::ParseJson(text, document);
    // The writer refuses what it cannot write back (a number out of a double's range).
    (void)lumenar::writeJson(document);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::string Masked(const rapidjson::Value& text) {
  return lumenar::maskUrl(QString::fromUtf8(text.GetString(), static_cast<qsizetype>(text.GetStringLength())))
      .toStdString();
}

bool SameNumber(const rapidjson::Value& in, const rapidjson::Value& out) {
  if (!out.IsNumber()) return false;
  if (in.IsDouble()) return out.IsDouble() && out.GetDouble() == in.GetDouble();
  if (in.IsInt64()) return out.IsInt64() && out.GetInt64() == in.GetInt64();
  return out.IsUint64() && out.GetUint64() == in.GetUint64();
}

// out is in with every string masked; a repeated key of an object is written once, at its
// first place, with its last value.
bool MaskedCopy(const rapidjson::Value& in, const rapidjson::Value& out) {
  if (in.IsString())
    return out.IsString() && std::string_view(out.GetString(), out.GetStringLength()) == Masked(in);
  if (in.IsNumber()) return SameNumber(in, out);
  if (in.IsArray()) {
    if (!out.IsArray() || out.Size() != in.Size()) return false;
    for (rapidjson::SizeType i = 0; i < in.Size(); ++i) {
      if (!MaskedCopy(in[i], out[i])) return false;
    }
    return true;
  }
  if (in.IsObject()) {
    if (!out.IsObject()) return false;
    std::vector<std::pair<std::string_view, const rapidjson::Value*>> members;
    for (const auto& member : in.GetObject()) {
      const std::string_view name(member.name.GetString(), member.name.GetStringLength());
      bool seen = false;
      for (auto& [known, value] : members) {
        if (known == name) {
          value = &member.value;
          seen = true;
        }
      }
      if (!seen) members.emplace_back(name, &member.value);
    }
    if (out.MemberCount() != members.size()) return false;
    size_t i = 0;
    for (const auto& member : out.GetObject()) {
      const auto& [name, value] = members[i++];
      if (std::string_view(member.name.GetString(), member.name.GetStringLength()) != name) return false;
      if (!MaskedCopy(*value, member.value)) return false;
    }
    return true;
  }
  return in.GetType() == out.GetType();
}

void Statistics(std::string_view text) {
  const QString json = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  if (json.isEmpty()) return;
  const std::string written = lumenar::buildStatsString(json, QString(), QString()).toStdString();
  if (written.size() < 3 || written.compare(written.size() - 3, 3, "\n\n\n") != 0) __builtin_trap();
  const std::string block = written.substr(0, written.size() - 3);
  rapidjson::Document in;
  if (!Parse(json.toStdString(), in)) {
    if (!block.empty()) __builtin_trap();
    return;
  }
  rapidjson::Document out;
  if (!Parse(block, out) || !MaskedCopy(in, out)) __builtin_trap();
}

// JSON-like pieces for the text around the URL: quotes and backslashes that leave the URL's
// string inside or outside the pairs the masking finds, but no character that would make the
// URL something else (a query or fragment of the text before it).
std::string Piece(uint8_t choice, const uint8_t*& data, const uint8_t* end) {
  static const char* const kPieces[] = {"{",
                                        "}",
                                        "[",
                                        "]",
                                        ",",
                                        ":",
                                        " ",
                                        "\"",
                                        "\\",
                                        "\\\"",
                                        "\"name\"",
                                        "12.5",
                                        "null",
                                        "\"a b\"",
                                        "\"\\u00e9\\n\"",
                                        "\"srt://10.0.0.1:9000?latency=20\""};
  if (choice < 16) return kPieces[choice];
  // Some bytes as they come, but for the letters of the secret and what would reshape the URL.
  std::string out;
  for (int n = choice & 7; n >= 0 && data < end; --n, ++data) {
    const char c = static_cast<char>(*data);
    if (c != 'Q' && c != 'Z' && c != '?' && c != '#' && c != '@' && c != '&' && c != ';' && c != '"' &&
        c != '\\') {
      out += c;
    }
  }
  return out;
}

void MaskedText(const uint8_t* data, size_t size) {
  static const char* const kKeys[] = {"passphrase", "password", "secret", "token", "key"};
  static const char* const kSchemes[] = {"srt", "rist", "udp", "qvtp", "rtsp"};
  const uint8_t* end = data + size;
  std::string text;
  while (data < end && *data != 0xFF) {
    const uint8_t choice = *data++;
    text += Piece(choice % 32, data, end);
  }
  if (data < end) ++data;
  const uint8_t shape = data < end ? *data++ : 0;
  std::string secret = "Q";
  for (int i = 0; data < end && i < 12; ++i, ++data) {
    const char c = static_cast<char>(*data);
    if (c >= '0' && c <= 'z' && c != 'Q' && c != 'Z' && c != '\\') secret += c;
    secret += i % 2 == 0 ? 'Z' : 'Q';
  }
  text += std::string("\"") + kSchemes[shape % 5] + "://10.0.0.1:9000?latency=20&" + kKeys[(shape >> 3) % 5] +
          "=" + secret + "\"";
  while (data < end) {
    const uint8_t choice = *data++;
    text += Piece(choice % 32, data, end);
  }
  const std::string masked =
      lumenar::maskJsonText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())))
          .toStdString();
  if (masked.find_first_of("QZ") != std::string::npos) __builtin_trap();
}

void KLVTexts(std::string_view rest) {
  std::map<QString, lumenar::KLVItem> items;
  std::map<QString, rapidjson::Document> packets;
  for (int pid = 1; !rest.empty(); ++pid) {
    const size_t cut = rest.find('\x1e');
    const std::string_view text = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    lumenar::KLVItem item;
    item.jsonText = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    // The state keeps only a text that parses, as its UTF-8 form.
    rapidjson::Document packet;
    if (!Parse(item.jsonText.toStdString(), packet)) continue;
    items.emplace(QString::number(pid), std::move(item));
    packets.emplace(QString::number(pid), std::move(packet));
  }
  const std::string written = lumenar::buildKLVString("20250307:090502.047", items).toStdString();
  // A block ends at the first line that is a closing brace alone: every line of the packet
  // inside is indented.
  size_t at = 0;
  for (const auto& [pid, packet] : packets) {
    const size_t close = written.find("\n}\n", at);
    if (close == std::string::npos) __builtin_trap();
    rapidjson::Document document;
    if (!Parse(std::string_view(written).substr(at, close + 2 - at), document) || !document.IsObject())
      __builtin_trap();
    at = close + 3;
    const rapidjson::Value& block = document;
    const auto inner = block.FindMember("stream");
    if (inner == block.MemberEnd() || !inner->value.IsObject()) __builtin_trap();
    const rapidjson::Value& stream = inner->value;
    const auto found = stream.FindMember("pid");
    if (found == stream.MemberEnd() || !found->value.IsString() ||
        pid != QString::fromUtf8(found->value.GetString())) {
      __builtin_trap();
    }
    const auto klv = stream.FindMember("klv-packet");
    if (klv == stream.MemberEnd() || lumenar::writeJson(klv->value) != lumenar::writeJson(packet)) {
      __builtin_trap();
    }
  }
  if (at != written.size()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      Statistics(rest);
      break;
    case 1:
      MaskedText(data + 1, size - 1);
      break;
    case 2:
      KLVTexts(rest);
      break;
  }
  return 0;
}

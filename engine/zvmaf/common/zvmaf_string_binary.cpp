// zvmaf::String, binary data as text: hexadecimal dumps and their configurations.
#include "zvmaf/common/zvmaf_string.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "zvmaf/common/zvmaf_ascii.h"
#include "zvmaf/common/zvmaf_compat.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_global_common.h"
#include "zvmaf/common/zvmaf_utils.h"

namespace zvmaf {
namespace String {

PrintBinaryParams::PrintBinaryParams(uint32_t configuration) {
  // Before the library's construction has finished the shared objects may not exist yet.
  if (::zvmaf::StaticConstructorsFinished()) {
    *this = GetConfig(configuration);
    ConstructorInit(CONFIG_DEFAULT);
  } else {
    ConstructorInit(configuration);
  }
}

PrintBinaryParams::~PrintBinaryParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void PrintBinaryParams::ConstructorInit(uint32_t configuration) {
  ZVMAF_INTEGRITY_CHECK(MAGIC == magic_);
  switch (configuration) {
    case CONFIG_DEFAULT:
      break;
    case CONFIG_NGHL:
      format_ = FORMAT_HEXL;
      groupSize_ = 0;
      break;
    case CONFIG_NGHU:
      format_ = FORMAT_HEXU;
      groupSize_ = 0;
      break;
    default:
      ZVMAF_ERROR_PRINTF("FIXME: InValid/UnSupported Configuration.\n");
      break;
  }
}

const PrintBinaryParams& PrintBinaryParams::GetConfig(uint32_t configuration) {
  ::zvmaf::AssertStaticConstructorsFinishedOrDie();
  static const PrintBinaryParams kDefault = [] {
    PrintBinaryParams p;
    return p;
  }();
  static const PrintBinaryParams kLower = [] {
    PrintBinaryParams p;
    p.ConstructorInit(CONFIG_NGHL);
    return p;
  }();
  static const PrintBinaryParams kUpper = [] {
    PrintBinaryParams p;
    p.ConstructorInit(CONFIG_NGHU);
    return p;
  }();
  switch (configuration) {
    case CONFIG_DEFAULT: return kDefault;
    case CONFIG_NGHL: return kLower;
    case CONFIG_NGHU: return kUpper;
    default:
      ZVMAF_ERROR_PRINTF("FIXME: InValid/UnSupported Configuration.\n");
      return kDefault;
  }
}

namespace {

void AppendByte(std::string& dest, unsigned char c, uint32_t format) {
  char buffer[128];
  buffer[0] = '\0';
  switch (format) {
    case PrintBinaryParams::FORMAT_HEXU: ::zvmaf::Compat::SNPrintf(buffer, sizeof(buffer), "%02X", c); break;
    case PrintBinaryParams::FORMAT_HEXL: ::zvmaf::Compat::SNPrintf(buffer, sizeof(buffer), "%02x", c); break;
    case PrintBinaryParams::FORMAT_DECI: ::zvmaf::Compat::SNPrintf(buffer, sizeof(buffer), "%u", c); break;
    case PrintBinaryParams::FORMAT_PRN1:
      ::zvmaf::Compat::SNPrintf(buffer, sizeof(buffer), " %c", Ascii::IsPrint(c) ? c : '.');
      break;
    default:
      ZVMAF_ERROR_PRINTF("FIX ME!!!!\n");
      ::zvmaf::Compat::SNPrintf(buffer, sizeof(buffer), "%02X", c);
      break;
  }
  dest.append(buffer);
}

void PrintBinaryCore(std::string& dest, const unsigned char* data, size_t size,
                     const PrintBinaryParams& p) {
  if (size > static_cast<size_t>(SSIZE_MAX)) {
    ZVMAF_ASSERT_FAILED(
        "::zvmaf::STL::Limits<ssize_t>::CheckAssigmentOverflow(size) == ::zvmaf::STATUS_SUCCESS");
  }
  uint64_t groups = 0;
  uint64_t inGroup = 0;
  for (size_t i = 0; i < size; ++i) {
    if (groups > 0 && inGroup == 0) {
      const bool lineBreak = p.groupsPerLine_ != 0 && groups % p.groupsPerLine_ == 0;
      dest.append(lineBreak ? p.lineSeparator_ : p.groupSeparator_);
    }
    AppendByte(dest, data[i], p.format_);
    ++inGroup;
    if (p.groupSize_ != 0 && inGroup == p.groupSize_) {
      ++groups;
      inGroup = 0;
    }
    if (i + 1 == size) return;
    if (p.maxGroups_ != 0 && groups >= p.maxGroups_) {
      if (p.ellipsis_.empty()) return;
      const bool lineBreak =
          p.groupsPerLine_ != 0 && groups != 0 && groups % p.groupsPerLine_ == 0;
      dest.append(lineBreak ? p.lineSeparator_ : p.groupSeparator_);
      dest.append(p.ellipsis_);
      return;
    }
  }
}

void PrintBinaryInto(std::string& dest, const void* data, size_t size,
                     const PrintBinaryParams& params) {
  if (!params.append_) dest.clear();
  if (data == nullptr || size == 0) return;
  PrintBinaryCore(dest, static_cast<const unsigned char*>(data), size, params);
}

const char* CheckedSource(const char* data) {
  if (data == nullptr) ZVMAF_ASSERT_FAILED("src != NULL");
  return data;
}

}  // namespace

void PrintBinaryData(std::string& dest, const char* data, size_t size,
                     const PrintBinaryParams& params) {
  PrintBinaryInto(dest, data, size, params);
}
void PrintBinaryData(std::string& dest, const unsigned char* data, size_t size,
                     const PrintBinaryParams& params) {
  PrintBinaryInto(dest, data, size, params);
}
void PrintBinaryData(std::string& dest, const void* data, size_t size,
                     const PrintBinaryParams& params) {
  PrintBinaryInto(dest, data, size, params);
}
void PrintBinaryData(std::string& dest, const std::string& data, const PrintBinaryParams& params) {
  PrintBinaryInto(dest, data.data(), data.size(), params);
}
void PrintBinaryData(std::string& dest, const char* data, const PrintBinaryParams& params) {
  const char* src = CheckedSource(data);
  PrintBinaryInto(dest, src, std::strlen(src), params);
}
std::string PrintBinaryData(const void* data, size_t size, const PrintBinaryParams& params) {
  std::string out;
  if (data != nullptr && size != 0) {
    PrintBinaryCore(out, static_cast<const unsigned char*>(data), size, params);
  }
  return out;
}
std::string PrintBinaryData(const std::string& data, const PrintBinaryParams& params) {
  return PrintBinaryData(data.data(), data.size(), params);
}
std::string PrintBinaryData(const char* data, const PrintBinaryParams& params) {
  const char* src = CheckedSource(data);
  return PrintBinaryData(src, std::strlen(src), params);
}
void PrintBinaryData(std::ostream& os, const void* data, size_t size,
                     const PrintBinaryParams& params) {
  os << PrintBinaryData(data, size, params);
}
void PrintBinaryData(std::ostream& os, const std::string& data, const PrintBinaryParams& params) {
  os << PrintBinaryData(data, params);
}
void PrintBinaryData(std::ostream& os, const char* data, const PrintBinaryParams& params) {
  os << PrintBinaryData(data, params);
}

ToHexStringOrCopyDesc::ToHexStringOrCopyDesc(uint32_t criteria) : criteria_(criteria) {
  ConstructorInit();
}

ToHexStringOrCopyDesc::~ToHexStringOrCopyDesc() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void ToHexStringOrCopyDesc::ConstructorInit() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

bool ToHexStringOrCopy(std::string& dest, const void* data, size_t size,
                       const ToHexStringOrCopyDesc& desc) {
  static const char kUpper[] = "0123456789ABCDEF";
  static const char kLower[] = "0123456789abcdef";
  dest.clear();
  if (IsMatchCriteria(data, size, desc.criteria_)) {
    if (!desc.copyIfMatch_) return true;
    dest.append(desc.copyPrefix_);
    if (data != nullptr && size != 0) dest.append(static_cast<const char*>(data), size);
    dest.append(desc.copySuffix_);
    return true;
  }
  const char* digits = desc.upperCase_ ? kUpper : kLower;
  dest.append(desc.hexPrefix_);
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; bytes != nullptr && i < size; ++i) {
    if (i > 0 && !desc.hexSeparator_.empty()) dest.append(desc.hexSeparator_);
    dest.push_back(digits[bytes[i] >> 4]);
    dest.push_back(digits[bytes[i] & 15]);
  }
  dest.append(desc.hexSuffix_);
  return false;
}
bool ToHexStringOrCopy(std::string& dest, const std::string& data,
                       const ToHexStringOrCopyDesc& desc) {
  return ToHexStringOrCopy(dest, data.data(), data.size(), desc);
}
bool ToHexStringOrCopy(std::string& dest, const char* data, const ToHexStringOrCopyDesc& desc) {
  return ToHexStringOrCopy(dest, data, Length(data), desc);
}
std::string ToHexStringOrCopy(const void* data, size_t size, const ToHexStringOrCopyDesc& desc) {
  std::string out;
  ToHexStringOrCopy(out, data, size, desc);
  return out;
}
std::string ToHexStringOrCopy(const std::string& data, const ToHexStringOrCopyDesc& desc) {
  return ToHexStringOrCopy(data.data(), data.size(), desc);
}

void ToHexString(std::string& dest, const void* data, size_t size, bool upperCase) {
  static const char kUpper[] = "0123456789ABCDEF";
  static const char kLower[] = "0123456789abcdef";
  const char* digits = upperCase ? kUpper : kLower;
  dest.clear();
  if (data == nullptr || size == 0) return;
  dest.reserve(size * 2);
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < size; ++i) {
    dest.push_back(digits[bytes[i] >> 4]);
    dest.push_back(digits[bytes[i] & 15]);
  }
}
void ToHexString(std::string& dest, const std::string& data, bool upperCase) {
  ToHexString(dest, data.data(), data.size(), upperCase);
}
void ToHexString(std::string& dest, const char* data, bool upperCase) {
  ToHexString(dest, data, Length(data), upperCase);
}
std::string ToHexString(const void* data, size_t size, bool upperCase) {
  std::string out;
  ToHexString(out, data, size, upperCase);
  return out;
}
std::string ToHexString(const std::string& data, bool upperCase) {
  return ToHexString(data.data(), data.size(), upperCase);
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void FromHexString(std::string& dest, const char* text, const char* skip, bool keepPartial) {
  dest.clear();
  if (text == nullptr) return;
  const char* p = text;
  for (;;) {
    while (*p != '\0' && HexValue(*p) < 0 && skip != nullptr && std::strchr(skip, *p) != nullptr) {
      ++p;
    }
    if (*p == '\0') return;
    const int high = HexValue(p[0]);
    const int low = high < 0 ? -1 : HexValue(p[1]);  // p[1] may be the NUL: never read past it
    if (high < 0 || low < 0) {
      if (!keepPartial) dest.clear();
      return;
    }
    dest.push_back(static_cast<char>((high << 4) | low));
    p += 2;
  }
}
void FromHexString(std::string& dest, const std::string& text, const char* skip,
                   bool keepPartial) {
  FromHexString(dest, text.c_str(), skip, keepPartial);
}
std::string FromHexString(const char* text, const char* skip, bool keepPartial) {
  std::string out;
  FromHexString(out, text, skip, keepPartial);
  return out;
}
std::string FromHexString(const std::string& text, const char* skip, bool keepPartial) {
  return FromHexString(text.c_str(), skip, keepPartial);
}

}  // namespace String
}  // namespace zvmaf

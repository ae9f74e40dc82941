// zvmaf::String, shared string handles and the copy family.
#include "zvmaf/common/zvmaf_string.h"

#include <cstring>
#include <memory>

#include "zvmaf/common/zvmaf_debug.h"

namespace zvmaf {
namespace String {

namespace {

// Every handle operation first builds its new text, then replaces the destination's share,
// so a handle may be re-made from its own text and other holders keep the old one.
void Attach(StringHandle& dest, std::unique_ptr<std::string> text) {
  dest.reset();
  dest = StringHandle(text.release());
}

std::unique_ptr<std::string> TextOf(const std::string& src) {
  return std::make_unique<std::string>(src);
}
std::unique_ptr<std::string> TextOf(const std::string* src) {
  return src != nullptr ? TextOf(*src) : std::make_unique<std::string>();
}
std::unique_ptr<std::string> TextOf(const StringHandle& src) {
  return src.Get() != nullptr ? TextOf(*src) : std::make_unique<std::string>();
}
std::unique_ptr<std::string> TextOf(const ConstStringHandle& src) {
  return src.get() != nullptr ? TextOf(*src) : std::make_unique<std::string>();
}
std::unique_ptr<std::string> TextOf(const char* src) {
  return src != nullptr ? std::make_unique<std::string>(src) : std::make_unique<std::string>();
}
std::unique_ptr<std::string> TextOf(const void* src, size_t length) {
  if (src == nullptr || length == 0) return std::make_unique<std::string>();
  return std::make_unique<std::string>(static_cast<const char*>(src), length);
}

bool SourceEmpty(const std::string& src) { return IsEmpty(src); }
bool SourceEmpty(const std::string* src) { return IsEmpty(src); }
bool SourceEmpty(const StringHandle& src) { return src.Get() == nullptr || IsEmpty(*src); }
bool SourceEmpty(const ConstStringHandle& src) { return src.get() == nullptr || IsEmpty(*src); }
bool SourceEmpty(const char* src) { return IsEmpty(src); }
bool SourceEmpty(const void* src, size_t length) { return src == nullptr || length == 0; }

template <typename... Src>
void MakeHandleT(StringHandle& dest, const Src&... src) {
  Attach(dest, TextOf(src...));
  if (!dest.HasObject()) ZVMAF_ASSERT_FAILED("dest.HasObject()");
}

template <typename... Src>
void MakeTrimmedHandleT(StringHandle& dest, const Src&... src) {
  MakeHandleT(dest, src...);
  Trim(*dest);
}

template <typename... Src>
void MakeHandleIfNotEmptyT(StringHandle& dest, const Src&... src) {
  if (SourceEmpty(src...)) {
    dest.reset();
    return;
  }
  MakeHandleT(dest, src...);
}

template <typename... Src>
void SetTrimmedT(StringHandle& dest, const Src&... src) {
  if (SourceEmpty(src...)) {
    dest.reset();
    return;
  }
  MakeHandleT(dest, src...);
  if (dest.HasObject() && !IsEmpty(*dest)) {
    Trim(*dest);
    if (!IsEmpty(*dest)) return;
  }
  dest.reset();
}

}  // namespace

void MakeHandleWithEmptyString(StringHandle& dest) {
  Attach(dest, std::make_unique<std::string>());
  if (!dest.HasObject()) ZVMAF_ASSERT_FAILED("dest.HasObject()");
}
void MakeHandleWithEmptyString(ConstStringHandle& dest) {
  StringHandle made;
  MakeHandleWithEmptyString(made);
  dest = made;
}
StringHandle NewHandleWithEmptyString() {
  StringHandle h;
  MakeHandleWithEmptyString(h);
  return h;
}
ConstStringHandle NewConstHandleWithEmptyString() { return ConstStringHandle(NewHandleWithEmptyString()); }

// Each operation in its four destination forms for one source kind; the read-only forms
// build the text in a writable handle and then share (or drop) it.
#define ZVMAF_STRING_HANDLE_ONE_(makeName, newName, newConstName, worker, params, args) \
  void makeName(StringHandle& dest, ZVMAF_STRING_UNPAREN_ params) { worker(dest, ZVMAF_STRING_UNPAREN_ args); } \
  void makeName(ConstStringHandle& dest, ZVMAF_STRING_UNPAREN_ params) {                \
    StringHandle made;                                                                   \
    worker(made, ZVMAF_STRING_UNPAREN_ args);                                            \
    dest = made;                                                                         \
  }                                                                                      \
  StringHandle newName(ZVMAF_STRING_UNPAREN_ params) {                                   \
    StringHandle h;                                                                      \
    worker(h, ZVMAF_STRING_UNPAREN_ args);                                               \
    return h;                                                                            \
  }                                                                                      \
  ConstStringHandle newConstName(ZVMAF_STRING_UNPAREN_ params) {                         \
    StringHandle h;                                                                      \
    worker(h, ZVMAF_STRING_UNPAREN_ args);                                               \
    return ConstStringHandle(h);                                                         \
  }
#define ZVMAF_STRING_UNPAREN_(...) __VA_ARGS__
#define ZVMAF_STRING_HANDLE_FAMILY_(makeName, newName, newConstName, worker)                      \
  ZVMAF_STRING_HANDLE_ONE_(makeName, newName, newConstName, worker, (const std::string& src), (src)) \
  ZVMAF_STRING_HANDLE_ONE_(makeName, newName, newConstName, worker, (const std::string* src), (src)) \
  ZVMAF_STRING_HANDLE_ONE_(makeName, newName, newConstName, worker, (const StringHandle& src), (src)) \
  ZVMAF_STRING_HANDLE_ONE_(makeName, newName, newConstName, worker, (const ConstStringHandle& src), (src)) \
  ZVMAF_STRING_HANDLE_ONE_(makeName, newName, newConstName, worker, (const char* src), (src))        \
  ZVMAF_STRING_HANDLE_ONE_(makeName, newName, newConstName, worker, (const char* src, size_t length), \
                           (static_cast<const void*>(src), length))                                 \
  ZVMAF_STRING_HANDLE_ONE_(makeName, newName, newConstName, worker,                                 \
                           (const unsigned char* src, size_t length),                               \
                           (static_cast<const void*>(src), length))                                 \
  ZVMAF_STRING_HANDLE_ONE_(makeName, newName, newConstName, worker, (const void* src, size_t length), \
                           (src, length))
ZVMAF_STRING_HANDLE_FAMILY_(MakeHandle, NewHandle, NewConstHandle, MakeHandleT)
ZVMAF_STRING_HANDLE_FAMILY_(MakeTrimmedHandle, NewTrimmedHandle, NewConstTrimmedHandle, MakeTrimmedHandleT)
ZVMAF_STRING_HANDLE_FAMILY_(MakeHandleIfNotEmpty, NewHandleIfNotEmpty, NewConstHandleIfNotEmpty,
                            MakeHandleIfNotEmptyT)
ZVMAF_STRING_HANDLE_FAMILY_(SetTrimmed, NewTrimmedHandleIfNotEmpty, NewConstTrimmedHandleIfNotEmpty,
                            SetTrimmedT)
#undef ZVMAF_STRING_HANDLE_ONE_
#undef ZVMAF_STRING_UNPAREN_
#undef ZVMAF_STRING_HANDLE_FAMILY_

// ---------------------------------------------------------------------------------------
// Copy family.

void Copy(std::string& dest, const std::string& src) { dest = src; }
void Copy(std::string& dest, const char* src) {
  if (IsEmpty(src)) {
    dest.clear();
  } else {
    dest.assign(src);
  }
}
void Copy(std::string& dest, const void* src, size_t length) {
  if (src == nullptr || length == 0) {
    dest.clear();
  } else {
    dest.assign(static_cast<const char*>(src), length);
  }
}
void Copy(std::string& dest, const char* src, size_t length) {
  Copy(dest, static_cast<const void*>(src), length);
}
void Copy(std::string& dest, const unsigned char* src, size_t length) {
  Copy(dest, static_cast<const void*>(src), length);
}
void Copy(std::string& dest, const StringHandle& src) {
  if (src.HasObject()) {
    dest = *src;
  } else {
    dest.clear();
  }
}
void Copy(std::string& dest, const ConstStringHandle& src) {
  if (src.get() != nullptr) {
    dest = *src;
  } else {
    dest.clear();
  }
}

#define ZVMAF_STRING_COPY_TO_POINTER_(...)                  \
  if (dest == nullptr) {                                    \
    ZVMAF_ERROR_PRINTF("NULL Pointer Dereference.\n");      \
    return;                                                 \
  }                                                         \
  Copy(*dest, __VA_ARGS__);
void Copy(std::string* dest, const std::string& src) { ZVMAF_STRING_COPY_TO_POINTER_(src) }
void Copy(std::string* dest, const char* src) { ZVMAF_STRING_COPY_TO_POINTER_(src) }
void Copy(std::string* dest, const char* src, size_t length) {
  ZVMAF_STRING_COPY_TO_POINTER_(src, length)
}
void Copy(std::string* dest, const unsigned char* src, size_t length) {
  ZVMAF_STRING_COPY_TO_POINTER_(src, length)
}
void Copy(std::string* dest, const void* src, size_t length) {
  ZVMAF_STRING_COPY_TO_POINTER_(src, length)
}
void Copy(std::string* dest, const StringHandle& src) { ZVMAF_STRING_COPY_TO_POINTER_(src) }
void Copy(std::string* dest, const ConstStringHandle& src) { ZVMAF_STRING_COPY_TO_POINTER_(src) }
#undef ZVMAF_STRING_COPY_TO_POINTER_

std::string Copy(const std::string& src) { return src; }
std::string Copy(const char* src) { return IsEmpty(src) ? std::string() : std::string(src); }
std::string Copy(const void* src, size_t length) {
  std::string out;
  Copy(out, src, length);
  return out;
}
std::string Copy(const char* src, size_t length) {
  return Copy(static_cast<const void*>(src), length);
}
std::string Copy(const unsigned char* src, size_t length) {
  return Copy(static_cast<const void*>(src), length);
}
std::string Copy(const StringHandle& src) {
  return src.HasObject() ? *src : std::string();
}
std::string Copy(const ConstStringHandle& src) {
  return src.get() != nullptr ? *src : std::string();
}

void CopyEither(std::string& dest, bool condition, const std::string& first,
                const std::string& second) {
  dest = condition ? first : second;
}
void CopyEither(std::string& dest, bool condition, const char* first, const char* second) {
  dest.clear();
  const char* chosen = condition ? first : second;
  if (chosen != nullptr) dest.append(chosen);
}
std::string CopyEither(bool condition, const std::string& first, const std::string& second) {
  return std::string((condition ? first : second).c_str());
}
std::string CopyEither(bool condition, const char* first, const char* second) {
  const char* chosen = condition ? first : second;
  return chosen != nullptr ? std::string(chosen) : std::string();
}

void ToLowerCopy(std::string& dest, const std::string& src) {
  dest = src;
  ToLower(dest);
}
void ToLowerCopy(std::string& dest, const char* src) {
  Copy(dest, src);
  ToLower(dest);
}
std::string ToLowerCopy(const std::string& src) {
  std::string out;
  ToLowerCopy(out, src);
  return out;
}
std::string ToLowerCopy(const char* src) {
  std::string out;
  ToLowerCopy(out, src);
  return out;
}
void ToUpperCopy(std::string& dest, const std::string& src) {
  dest = src;
  ToUpper(dest);
}
void ToUpperCopy(std::string& dest, const char* src) {
  Copy(dest, src);
  ToUpper(dest);
}
std::string ToUpperCopy(const std::string& src) {
  std::string out;
  ToUpperCopy(out, src);
  return out;
}
std::string ToUpperCopy(const char* src) {
  std::string out;
  ToUpperCopy(out, src);
  return out;
}

#define ZVMAF_STRING_COPYING_EDIT_(name, edit)                      \
  void name(std::string& dest, const std::string& src) {            \
    dest = src;                                                     \
    edit(dest);                                                     \
  }                                                                 \
  std::string name(const std::string& src) {                        \
    std::string out(src);                                           \
    edit(out);                                                      \
    return out;                                                     \
  }
ZVMAF_STRING_COPYING_EDIT_(TrimCopy, Trim)
ZVMAF_STRING_COPYING_EDIT_(TrimLeftCopy, TrimLeft)
ZVMAF_STRING_COPYING_EDIT_(TrimRightCopy, TrimRight)
ZVMAF_STRING_COPYING_EDIT_(TrimAndCollapseCopy, TrimAndCollapse)
ZVMAF_STRING_COPYING_EDIT_(RemoveWhiteSpaceCopy, RemoveWhiteSpace)
#undef ZVMAF_STRING_COPYING_EDIT_

void Prepend(std::string& dest, const std::string& text) { dest.insert(0, text); }
void Prepend(std::string& dest, const char* text) {
  if (text != nullptr) dest.insert(0, text);
}
void Wrap(std::string& dest, const std::string& prefix, const std::string& suffix) {
  dest.insert(0, prefix);
  dest.append(suffix);
}
void Wrap(std::string& dest, const char* prefix, const char* suffix) {
  if (prefix != nullptr) dest.insert(0, prefix);
  if (suffix != nullptr) dest.append(suffix);
}

}  // namespace String
}  // namespace zvmaf

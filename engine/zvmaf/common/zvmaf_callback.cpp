/*
 * Wraps C function pointers in std::function objects. The Make functions capture the pointer, and
 * the user data if there is any, by value in a lambda that passes the data as the last argument;
 * the Set functions build the same object and let Replace swap it into the caller's variable. The
 * memory release callbacks at the end are ordinary FreeCB objects built on MakeFreeCB. No lock is
 * taken, so a variable must not be set while another thread uses it.
 */
#include "zvmaf/common/zvmaf_callback.h"

#include <cstdlib>
#include <utility>

#include "zvmaf/common/zvmaf_debug.h"

namespace zvmaf {

namespace {

// The replaced callable may own resources whose release runs user code; it is destroyed only
// once the new one is in place, so the object is never seen empty in between.
template <typename CB>
void Replace(CB& cb, CB next) {
  // The old callable now sits in next and is destroyed with it, but not called: a payload that an
  // old FreeCB was due to release stays unreleased.
  cb.swap(next);
}

}  // namespace

// fn must not be null: the lambda makes the function object non-empty whatever the pointer is, so
// a holder's test for an empty callback would not catch it.
FreeCB MakeFreeCB(void (*fn)(void* data), void* data) {
  return [fn, data]() { fn(data); };
}
FreeCB MakeFreeCB(void (*fn)()) {
  return [fn]() { fn(); };
}
void SetFreeCB(FreeCB& cb, void (*fn)(void* data), void* data) { Replace(cb, MakeFreeCB(fn, data)); }
void SetFreeCB(FreeCB& cb, void (*fn)()) { Replace(cb, MakeFreeCB(fn)); }

VoidCB MakeVoidCB(void (*fn)(void* data), void* data) {
  return [fn, data]() { fn(data); };
}
VoidCB MakeVoidCB(void (*fn)()) {
  return [fn]() { fn(); };
}
void SetVoidCB(VoidCB& cb, void (*fn)(void* data), void* data) { Replace(cb, MakeVoidCB(fn, data)); }
void SetVoidCB(VoidCB& cb, void (*fn)()) { Replace(cb, MakeVoidCB(fn)); }

BoolCB MakeBoolCB(bool (*fn)(void* data), void* data) {
  return [fn, data]() { return fn(data); };
}
BoolCB MakeBoolCB(bool (*fn)()) {
  return [fn]() { return fn(); };
}
void SetBoolCB(BoolCB& cb, bool (*fn)(void* data), void* data) { Replace(cb, MakeBoolCB(fn, data)); }
void SetBoolCB(BoolCB& cb, bool (*fn)()) { Replace(cb, MakeBoolCB(fn)); }

IntCB MakeIntCB(int (*fn)(void* data), void* data) {
  return [fn, data]() -> int32_t { return fn(data); };
}
IntCB MakeIntCB(int (*fn)()) {
  return [fn]() -> int32_t { return fn(); };
}
void SetIntCB(IntCB& cb, int (*fn)(void* data), void* data) { Replace(cb, MakeIntCB(fn, data)); }
void SetIntCB(IntCB& cb, int (*fn)()) { Replace(cb, MakeIntCB(fn)); }

StatusCB MakeStatusCB(void (*fn)(Status status, void* data), void* data) {
  return [fn, data](Status status) { fn(status, data); };
}
StatusCB MakeStatusCB(void (*fn)(Status status)) {
  return [fn](Status status) { fn(status); };
}
void SetStatusCB(StatusCB& cb, void (*fn)(Status status, void* data), void* data) {
  Replace(cb, MakeStatusCB(fn, data));
}
void SetStatusCB(StatusCB& cb, void (*fn)(Status status)) { Replace(cb, MakeStatusCB(fn)); }

// The result passes through unchanged, so errors and short reads keep fn's own convention.
ReadCB MakeReadCB(int64_t (*fn)(uint8_t* buffer, uint64_t size, void* data), void* data) {
  return [fn, data](uint8_t* buffer, uint64_t size) { return fn(buffer, size, data); };
}
ReadCB MakeReadCB(int64_t (*fn)(uint8_t* buffer, uint64_t size)) {
  return [fn](uint8_t* buffer, uint64_t size) { return fn(buffer, size); };
}
void SetReadCB(ReadCB& cb, int64_t (*fn)(uint8_t* buffer, uint64_t size, void* data), void* data) {
  Replace(cb, MakeReadCB(fn, data));
}
void SetReadCB(ReadCB& cb, int64_t (*fn)(uint8_t* buffer, uint64_t size)) {
  Replace(cb, MakeReadCB(fn));
}

WriteCB MakeWriteCB(int64_t (*fn)(const uint8_t* buffer, uint64_t size, void* data), void* data) {
  return [fn, data](const uint8_t* buffer, uint64_t size) { return fn(buffer, size, data); };
}
WriteCB MakeWriteCB(int64_t (*fn)(const uint8_t* buffer, uint64_t size)) {
  return [fn](const uint8_t* buffer, uint64_t size) { return fn(buffer, size); };
}
void SetWriteCB(WriteCB& cb, int64_t (*fn)(const uint8_t* buffer, uint64_t size, void* data),
                void* data) {
  Replace(cb, MakeWriteCB(fn, data));
}
void SetWriteCB(WriteCB& cb, int64_t (*fn)(const uint8_t* buffer, uint64_t size)) {
  Replace(cb, MakeWriteCB(fn));
}

// whence is passed on untranslated, so fn has to understand the values its caller uses.
SeekCB MakeSeekCB(int64_t (*fn)(int64_t offset, int whence, void* data), void* data) {
  return [fn, data](int64_t offset, int32_t whence) { return fn(offset, whence, data); };
}
SeekCB MakeSeekCB(int64_t (*fn)(int64_t offset, int whence)) {
  return [fn](int64_t offset, int32_t whence) { return fn(offset, whence); };
}
void SetSeekCB(SeekCB& cb, int64_t (*fn)(int64_t offset, int whence, void* data), void* data) {
  Replace(cb, MakeSeekCB(fn, data));
}
void SetSeekCB(SeekCB& cb, int64_t (*fn)(int64_t offset, int whence)) {
  Replace(cb, MakeSeekCB(fn));
}

void CRuntimeFreeCBFunction(void* ptr) {
  // std::free would ignore a null pointer; the assertion makes such a release an error instead.
  ZVMAF_ASSERT(ptr != NULL);
  std::free(ptr);
}

void NULLFreeCBFunction(void* memory) { (void)memory; }

// Copies of the callback share one raw pointer, so only one call may be made among them all; a
// second would free the block twice. Dropping the object uncalled frees nothing.
FreeCB MakeCRuntimeFreeCB(void* memory) { return MakeFreeCB(&CRuntimeFreeCBFunction, memory); }

void SetCRuntimeFreeCB(FreeCB& cb, void* memory) { Replace(cb, MakeCRuntimeFreeCB(memory)); }

// Suits static or borrowed memory where a release callback is expected; data is captured but never
// used.
FreeCB MakeNULLFreeCB(void* data) { return MakeFreeCB(&NULLFreeCBFunction, data); }

}  // namespace zvmaf

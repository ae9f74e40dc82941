// The engine's callback types and the adapters that turn C-style callbacks (a function
// pointer, usually with a user-data pointer handed back on every call) into them. Engine
// interfaces take standard function objects; the C interface, C libraries and plain
// functions at the edges hand in function pointers, and these adapters bridge the two.
//
// An adapter keeps the function pointer and the user-data pointer and nothing else: it never
// reads, copies or frees what the user data points at, so the caller keeps that data alive
// for as long as any copy of the function object may be called.
#pragma once

#include <cstdint>
#include <functional>

#include "zvmaf/common/zvmaf_status.h"

namespace zvmaf {

// Releases a payload handed over together with the callback; called once, without
// arguments, by whoever drops the payload.
using FreeCB = std::function<void()>;
using VoidCB = std::function<void()>;
using BoolCB = std::function<bool()>;
using IntCB = std::function<int32_t()>;
using StatusCB = std::function<void(Status)>;
using ReadCB = std::function<int64_t(uint8_t* buffer, uint64_t size)>;
using WriteCB = std::function<int64_t(const uint8_t* data, uint64_t size)>;
using SeekCB = std::function<int64_t(int64_t offset, int32_t whence)>;

FreeCB MakeFreeCB(void (*fn)(void* data), void* data);
FreeCB MakeFreeCB(void (*fn)());
void SetFreeCB(FreeCB& cb, void (*fn)(void* data), void* data);
void SetFreeCB(FreeCB& cb, void (*fn)());

VoidCB MakeVoidCB(void (*fn)(void* data), void* data);
VoidCB MakeVoidCB(void (*fn)());
void SetVoidCB(VoidCB& cb, void (*fn)(void* data), void* data);
void SetVoidCB(VoidCB& cb, void (*fn)());

BoolCB MakeBoolCB(bool (*fn)(void* data), void* data);
BoolCB MakeBoolCB(bool (*fn)());
void SetBoolCB(BoolCB& cb, bool (*fn)(void* data), void* data);
void SetBoolCB(BoolCB& cb, bool (*fn)());

IntCB MakeIntCB(int (*fn)(void* data), void* data);
IntCB MakeIntCB(int (*fn)());
void SetIntCB(IntCB& cb, int (*fn)(void* data), void* data);
void SetIntCB(IntCB& cb, int (*fn)());

StatusCB MakeStatusCB(void (*fn)(Status status, void* data), void* data);
StatusCB MakeStatusCB(void (*fn)(Status status));
void SetStatusCB(StatusCB& cb, void (*fn)(Status status, void* data), void* data);
void SetStatusCB(StatusCB& cb, void (*fn)(Status status));

ReadCB MakeReadCB(int64_t (*fn)(uint8_t* buffer, uint64_t size, void* data), void* data);
ReadCB MakeReadCB(int64_t (*fn)(uint8_t* buffer, uint64_t size));
void SetReadCB(ReadCB& cb, int64_t (*fn)(uint8_t* buffer, uint64_t size, void* data), void* data);
void SetReadCB(ReadCB& cb, int64_t (*fn)(uint8_t* buffer, uint64_t size));

WriteCB MakeWriteCB(int64_t (*fn)(const uint8_t* buffer, uint64_t size, void* data), void* data);
WriteCB MakeWriteCB(int64_t (*fn)(const uint8_t* buffer, uint64_t size));
void SetWriteCB(WriteCB& cb, int64_t (*fn)(const uint8_t* buffer, uint64_t size, void* data),
                void* data);
void SetWriteCB(WriteCB& cb, int64_t (*fn)(const uint8_t* buffer, uint64_t size));

SeekCB MakeSeekCB(int64_t (*fn)(int64_t offset, int whence, void* data), void* data);
SeekCB MakeSeekCB(int64_t (*fn)(int64_t offset, int whence));
void SetSeekCB(SeekCB& cb, int64_t (*fn)(int64_t offset, int whence, void* data), void* data);
void SetSeekCB(SeekCB& cb, int64_t (*fn)(int64_t offset, int whence));

// Frees memory that came from the C allocator; a null pointer is a programming error and
// stops the process.
void CRuntimeFreeCBFunction(void* ptr);
// Leaves the memory with its owner.
void NULLFreeCBFunction(void* memory);

// A release callback for memory from malloc/calloc/realloc. A null pointer is accepted here
// and only stops the process when the callback is called.
FreeCB MakeCRuntimeFreeCB(void* memory);
void SetCRuntimeFreeCB(FreeCB& cb, void* memory);
// A release callback that releases nothing: the memory must outlive every holder.
FreeCB MakeNULLFreeCB(void* data = nullptr);

}  // namespace zvmaf

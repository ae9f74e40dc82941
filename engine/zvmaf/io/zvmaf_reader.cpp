// The reader interface's own behaviour: integrity checks, the string reads, the pointer
// helpers and the external-buffer handle.
#include "zvmaf/io/zvmaf_reader.h"

namespace zvmaf {

// ---- OutputHandle --------------------------------------------------------------------------

Reader::OutputHandle::~OutputHandle() {
  ZVMAF_INTEGRITY_CHECK(magic_ == ZVMAF_COMMON_READER_OUTPUT_HANDLE_MAGIC);
  // Zeroed only after the check, so while the memory still holds this zero, another check of the
  // same handle fails.
  magic_ = 0;
}

void Reader::OutputHandle::ConstructorInit() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == ZVMAF_COMMON_READER_OUTPUT_HANDLE_MAGIC);
}

Reader::OutputHandle::ExternalBuffer::ExternalBuffer(void* data, int64_t bufferSize)
    : data_(static_cast<uint8_t*>(data)), bufferSize_(bufferSize) {
  ConstructorInit();
}

Reader::OutputHandle::ExternalBuffer::~ExternalBuffer() {
  ZVMAF_INTEGRITY_CHECK(magic_ == ZVMAF_COMMON_READER_OUTPUT_HANDLE_MAGIC);
  // This class has its own magic_, separate from the one in the base. Zeroing it here leaves the
  // base's word intact for the check in ~OutputHandle, which runs next.
  magic_ = 0;
}

void Reader::OutputHandle::ExternalBuffer::ConstructorInit() const {
  ZVMAF_INTEGRITY_CHECK(magic_ == ZVMAF_COMMON_READER_OUTPUT_HANDLE_MAGIC);
  OutputHandle::ConstructorInit();
}

const uint8_t* Reader::OutputHandle::ExternalBuffer::GetDataPointer() const {
  // Memory alone does not count as data: a handle over 4096 bytes whose data size is still 0
  // answers null, until SetDataSize gives it a size.
  return data_ != nullptr && dataSize_ != 0 ? data_ : nullptr;
}

void Reader::OutputHandle::ExternalBuffer::SetBuffer(void* data, int64_t bufferSize) {
  // The old data size now applies to the new memory, so follow with SetDataSize when the amount of
  // valid data differs.
  data_ = static_cast<uint8_t*>(data);
  bufferSize_ = bufferSize;
}

void Reader::OutputHandle::ExternalBuffer::SetFragmentStart(bool value, bool alsoFragment) {
  isFragmentStart_ = value;
  // `value` does not affect the fragment flag: SetFragmentStart(false, true) marks a fragment that
  // is not the first piece.
  if (alsoFragment) isFragment_ = true;
}

void Reader::OutputHandle::ExternalBuffer::SetFragmentEnd(bool value, bool alsoFragment) {
  isFragmentEnd_ = value;
  if (alsoFragment) isFragment_ = true;
}

// ---- OpenParams ------------------------------------------------------------------------------

Reader::OpenParams::~OpenParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void Reader::OpenParams::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

void Reader::OpenParams::SetOutputCB(OutputFunctionWithUser function, void* user) {
  outputCB = MakeOutputCB(function, user);
}

void Reader::OpenParams::SetOutputCB(OutputFunction function) { outputCB = MakeOutputCB(function); }

Reader::OutputCallback Reader::MakeOutputCB(OutputFunctionWithUser function, void* user) {
  // An empty callback tests false, whereas a lambda around a null pointer would test true and
  // crash when called.
  if (function == nullptr) return OutputCallback();
  // `user` is captured as a bare pointer, so what it points to must outlive every copy of the
  // callback.
  return [function, user](const OutputHandle& handle) { function(handle, user); };
}

Reader::OutputCallback Reader::MakeOutputCB(OutputFunction function) {
  if (function == nullptr) return OutputCallback();
  return [function](const OutputHandle& handle) { function(handle); };
}

// ---- Reader ----------------------------------------------------------------------------------

Reader::~Reader() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void Reader::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

int64_t Reader::ReadWithin(void* buffer, size_t size, int64_t) { return Read(buffer, size); }

int64_t Reader::GetPosition() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // Moving by 0 from the current position changes nothing and yields the position, or -1 where
  // Seek fails.
  return Seek(0, 1);
}

Status Reader::AppendHandle(std::string& data, const OutputHandle* handle) {
  if (handle == nullptr) {
    const Status status = GetStatus();
    // Success without a handle would pass for a good, empty read, so it becomes an error.
    return status != STATUS_SUCCESS ? status : STATUS_IO_ERROR;
  }
  const uint8_t* pointer = handle->GetDataPointer();
  const int64_t size = handle->GetDataSize();
  // A handle without bytes still counts as success and adds nothing to `data`.
  if (size > 0 && pointer != nullptr) {
    data.append(reinterpret_cast<const char*>(pointer), static_cast<size_t>(size));
  }
  return STATUS_SUCCESS;
}

Status Reader::Read(std::string& data, const OutputHandle** outputHandle) {
  // Emptied before the read, so a failed read leaves no bytes of an earlier one behind.
  data.clear();
  const OutputHandle* handle = Read();
  if (outputHandle != nullptr) *outputHandle = handle;
  return AppendHandle(data, handle);
}

Status Reader::ReadNonBlocking(std::string& data, const OutputHandle** outputHandle) {
  data.clear();
  const OutputHandle* handle = nullptr;
  const Status status = ReadNonBlocking(&handle);
  if (outputHandle != nullptr) *outputHandle = handle;
  // The read's own status goes back unchanged; AppendHandle consults GetStatus only if success
  // came with a null handle.
  if (status != STATUS_SUCCESS) return status;
  return AppendHandle(data, handle);
}

int64_t Reader::Read(void* buffer, size_t size, Reader* reader) {
  ZVMAF_ASSERT(reader != NULL);
  // Checked before the virtual call, which already relies on an intact object. Through a Reader
  // pointer this is the base's word, not the separate one that FileIO::Reader declares.
  if (reader->magic_ != MAGIC) {
    ZVMAF_ERROR_PRINTF(ZVMAF_INTEGRITY_TEXT);
    ZVMAF_ASSERT_FAILED("reader->magic_ == MAGIC");
  }
  return reader->Read(buffer, size);
}

int64_t Reader::Seek(int64_t offset, int whence, Reader* reader) {
  ZVMAF_ASSERT(reader != NULL);
  if (reader->magic_ != MAGIC) {
    ZVMAF_ERROR_PRINTF(ZVMAF_INTEGRITY_TEXT);
    ZVMAF_ASSERT_FAILED("reader->magic_ == MAGIC");
  }
  return reader->Seek(offset, whence);
}

Status Reader::Close(Reader* reader) {
  ZVMAF_ASSERT(reader != NULL);
  if (reader->magic_ != MAGIC) {
    ZVMAF_ERROR_PRINTF(ZVMAF_INTEGRITY_TEXT);
    ZVMAF_ASSERT_FAILED("reader->magic_ == MAGIC");
  }
  return reader->Close();
}

}  // namespace zvmaf

/*
 * Rebuilds PAT, PMT and media samples from the packets of a ZVMF recording. The outer class checks
 * its magic, takes the mutex and forwards to a PIMPL that is stored only after a successful Open,
 * so a null pimpl_ means "not open" in every call. Each packet gets a fresh heap record that goes
 * through header read, size check, allocation and data read; then part 0 is parsed as the message,
 * part 1 becomes the payload and part 3 the metadata. The record is deleted before GetSample moves
 * on or returns, unless a media sample has taken it over together with its payload.
 */
#include "zvmaf/zvmf/zvmaf_zvmf_demuxer.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/media/zvmaf_media_metadata.h"

namespace zvmaf {
namespace zvmf {

namespace {

constexpr uint64_t kZvmfPayloadAlignment = 128;

// One packet in flight: its header and one allocation per non-empty part. When a media
// sample with a payload is delivered, the whole record becomes the payload's owner.
struct ZvmfOutputSampleData {
  static constexpr uint32_t MAGIC = DeMuxer::MAGIC;

  FileIO::PacketHeader header;
  FileIO::PacketData data;
  // The pointers exactly as malloc returned them. The ones in data are shifted for alignment and
  // must not be passed to free.
  void* allocatedBuffers_[FileIO::NUM_PARTS] = {nullptr, nullptr, nullptr, nullptr};
  uint32_t magic_ = MAGIC;

  ZvmfOutputSampleData() { std::memset(&header, 0, sizeof(header)); }

  // 0, or STATUS_INSUFFICIENT_MEMORY.
  Status AllocatePacketDataBuffers() {
    // When a later part fails, the buffers of the earlier parts stay in the record, and the caller
    // frees them through DeleteFunction.
    for (int i = 0; i < FileIO::NUM_PARTS; ++i) {
      ZVMAF_ASSERT_TEXT(allocatedBuffers_[i] == nullptr, "allocatedBuffers_[i] == NULL");
      const size_t length = header.partLength[i];
      // An empty part gets no buffer, so callers test PartLength before they use PartData.
      if (length == 0) continue;
      allocatedBuffers_[i] = std::malloc(length + kZvmfPayloadAlignment);
      if (allocatedBuffers_[i] == nullptr) return STATUS_INSUFFICIENT_MEMORY;
      const uintptr_t start = reinterpret_cast<uintptr_t>(allocatedBuffers_[i]);
      // Rounds up to the next multiple of 128, moving on a full step even when start is already
      // aligned: 1040 gives 1152 (112 bytes in), 1024 also gives 1152 (128 bytes in). The shift is
      // at most 128, which is what the allocation adds, so the part still fits behind it.
      const uintptr_t aligned = (start / kZvmfPayloadAlignment + 1) * kZvmfPayloadAlignment;
      data.part[i].data = reinterpret_cast<uint8_t*>(aligned);
      data.part[i].capacity = header.partLength[i];
    }
    return STATUS_SUCCESS;
  }

  const uint8_t* PartData(int i) const { return data.part[i].data; }
  uint32_t PartLength(int i) const { return header.partLength[i]; }

  // The struct has no destructor that frees its parts, so a record has to end here; a plain delete
  // would leak them.
  static void DeleteFunction(ZvmfOutputSampleData* record) {
    ZVMAF_INTEGRITY_CHECK(record->magic_ == MAGIC);
    for (void* buffer : record->allocatedBuffers_) {
      if (buffer != nullptr) std::free(buffer);
    }
    record->magic_ = 0;
    delete record;
  }
};

}  // namespace

class DeMuxer::PIMPL : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = DeMuxer::MAGIC;

  PIMPL() { std::memset(&header_, 0, sizeof(header_)); }
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    Close();
    magic_ = 0;
  }

  Status Open(const OpenParams& params) {
    Close();
    // Kept as a copy because ReadPacket consults the metadata switches for each packet, long after
    // Open has returned.
    params_ = params;
    input_.reset(new (std::nothrow) FileIO::Input());
    if (!input_.HasObject()) {
      ZVMAF_ERROR_PRINTF("Opening ZVMF FileIO.\n");
      return STATUS_INSUFFICIENT_MEMORY;
    }
    FileIO::Input::OpenParams inputParams;
    inputParams.filename = params_.filename;
    inputParams.interruptCallback = params_.interruptCallback;
    Status status = input_->Open(inputParams);
    if (status == STATUS_SUCCESS) {
      status = input_->ReadHeader(&header_);
    }
    if (status != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF("Opening ZVMF FileIO.\n");
      Close();
      return status;
    }
    // One byte longer than the field and zero-filled, so %s finds a terminator even when the uuid
    // fills its field completely.
    char uuid[sizeof(header_.uuid) + 1] = {};
    std::memcpy(uuid, header_.uuid, sizeof(header_.uuid));
    std::printf("ZVMF_DeMuxer:\n    Filename:      %s\n    UUID:          %s\n", params_.filename.c_str(), uuid);
    std::fflush(stdout);
    return STATUS_SUCCESS;
  }

  void Close() {
    input_.reset();
    std::memset(&header_, 0, sizeof(header_));
  }

  // One call may consume several packets. ReadPacket has three outcomes: a failure status ends the
  // call, success with an empty sample moves on to the next packet, and success with a sample is
  // delivered.
  Status GetSample(Output& output) {
    output.Clear();
    for (;;) {
      ZvmfOutputSampleData* record = new (std::nothrow) ZvmfOutputSampleData();
      if (record == nullptr) {
        ZVMAF_ERROR_PRINTF("Allocating Sample Buffers.\n");
        return STATUS_INSUFFICIENT_MEMORY;
      }
      media::MutableSample sample;
      const Status status = ReadPacket(*record, sample);
      if (status != STATUS_SUCCESS) {
        ZvmfOutputSampleData::DeleteFunction(record);
        return status;
      }
      if (!sample.HasObject()) {
        ZvmfOutputSampleData::DeleteFunction(record);
        continue;
      }
      bool handedOver = false;
      if (sample.IsMediaSample() && record->PartLength(1) != 0) {
        // Captures only the record pointer and nothing of the demuxer, so it can run after the
        // demuxer is gone. Once it is attached, no other path here may delete the record.
        FreeCB release = [record] { ZvmfOutputSampleData::DeleteFunction(record); };
        const Status attached =
            sample.SetSampleBuffer(const_cast<uint8_t*>(record->PartData(1)), record->PartLength(1), release);
        ZVMAF_ASSERT_TEXT(attached == STATUS_SUCCESS,
                          "::zvmaf::STATUS_SUCCESS == outputSample.SetSampleBuffer( myData, myDataSize, myFreeCB)");
        handedOver = true;
      }
      // Has to come before the record can be deleted. After a hand-over the record is still alive
      // here, because the local sample holds the payload.
      output.packetHeaderCRC = record->header.headerCRC;
      if (!handedOver) {
        ZvmfOutputSampleData::DeleteFunction(record);
      }
      output.sample = sample;
      return STATUS_SUCCESS;
    }
  }

  // input_ is used without a null test here and in the reads: DeMuxer keeps only a PIMPL whose
  // Open succeeded.
  Status Seek(int64_t offset, int whence) { return input_->Seek(offset, whence); }
  int64_t Tell() { return input_->Tell(); }
  const FileIO::FileHeader* GetFileHeader() const { return &header_; }

 private:
  // Reads one packet into the record and builds its sample; an empty sample means the
  // packet was passed over (logged), a status other than 0 that the read failed.
  Status ReadPacket(ZvmfOutputSampleData& record, media::MutableSample& sample) {
    // The header comes first because its part lengths drive both the size check and the
    // allocation.
    Status status = input_->GetPacketHeader(&record.header);
    if (status != STATUS_SUCCESS) return status;
    // A packet that claims more than the file still holds is damage: nothing is allocated
    // for it, and the next search starts right behind its header.
    status = input_->CheckPacketDataFits(record.header);
    if (status != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF("ZVMF Processing Data.\n");
      return status;
    }
    status = record.AllocatePacketDataBuffers();
    if (status != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF("Allocating Sample Buffers.\n");
      return status;
    }
    status = input_->GetPacketData(record.header, &record.data);
    if (status != STATUS_SUCCESS) return status;

    const uint8_t* part0 = record.PartData(0);
    // The message parsers take an int length; a longer part 0 cannot be a message of ours.
    const bool part0Parsable = record.PartLength(0) <= static_cast<uint32_t>(INT32_MAX);
    // An oversized part 0 is given length 0, which for a PAT or PMT would look like a valid empty
    // message; those cases therefore test part0Parsable as well. With 3,000,000,000 bytes the flag
    // rejects a PAT, while a media sample is already rejected by its test for zero.
    const int part0Length = part0Parsable ? static_cast<int>(record.PartLength(0)) : 0;
    switch (record.header.packetDataType) {
      case FileIO::PACKET_TYPE_PAT: {
        media::proto::PAT pat;
        // A protobuf message with only default values serialises to zero bytes, so an empty part 0
        // skips the parser and uses the default pat. NewPAT runs only if nothing before it failed.
        if (!part0Parsable || (part0Length != 0 && !pat.ParseFromArray(part0, part0Length)) || !sample.NewPAT(pat)) {
          ZVMAF_ERROR_PRINTF("Parsing PAT.\n");
          // The reset matters because success with an empty sample is what tells GetSample to skip
          // this packet.
          sample.reset();
          return STATUS_SUCCESS;
        }
        break;
      }
      case FileIO::PACKET_TYPE_PMT: {
        media::proto::PMT pmt;
        if (!part0Parsable || (part0Length != 0 && !pmt.ParseFromArray(part0, part0Length)) || !sample.NewPMT(pmt)) {
          ZVMAF_ERROR_PRINTF("Parsing PMT buffer.\n");
          sample.reset();
          return STATUS_SUCCESS;
        }
        break;
      }
      case FileIO::PACKET_TYPE_MEDIA_SAMPLE: {
        // A media packet without a description cannot make a sample.
        media::proto::SampleDesc desc;
        if (part0Length == 0 || !desc.ParseFromArray(part0, part0Length)) {
          ZVMAF_ERROR_PRINTF("Parsing Sample Description.\n");
          // No reset is needed, as nothing has been stored in sample yet.
          return STATUS_SUCCESS;
        }
        const bool made = sample.NewMediaSample(desc);
        ZVMAF_ASSERT_TEXT(made, "outputSample.NewMediaSample(pbSampleDesc)");
        break;
      }
      default:
        // An unknown packet type is skipped like an unparsable one, so it does not end the
        // reading.
        ZVMAF_ERROR_PRINTF("FIXME: UnSupported ZVMF Packet Data Type: %d.\n", record.header.packetDataType);
        return STATUS_SUCCESS;
    }

    // Reached by all three packet types, so tables can carry metadata too. Stripping sits inside
    // this branch: with loadMetaData false, nothing is attached and stripFFmpegExtraData has no
    // effect.
    if (params_.loadMetaData && record.PartLength(3) != 0) {
      media::MetaData* metaData = sample.GetMetaData();
      ZVMAF_ASSERT_TEXT(metaData != nullptr, "metaDataPtr != NULL");
      // A parse failure is only logged; the sample is still delivered.
      if (!metaData->FromBuffer(record.PartData(3), record.PartLength(3))) {
        ZVMAF_ERROR_PRINTF("Parsing MetaData.\n");
      }
      if (params_.stripFFmpegExtraData) {
        metaData->DeleteAll(media::proto::METADATA_TYPE_FFMPEG_HINTS, media::proto::METADATA_SUBTYPE_FFMPEG_EXTRADATA);
      }
    }
    return STATUS_SUCCESS;
  }

  OpenParams params_;
  SharedPointer<FileIO::Input> input_;
  FileIO::FileHeader header_;
  uint32_t magic_ = MAGIC;
};

// ---- Records

DeMuxer::OpenParams::~OpenParams() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
}

void DeMuxer::OpenParams::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

DeMuxer::Output::~Output() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  magic_ = 0;
}

void DeMuxer::Output::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// GetSample calls this first, so a failed read cannot leave the previous sample or its CRC in the
// output.
void DeMuxer::Output::Clear() {
  sample.reset();
  packetHeaderCRC = 0;
}

// ---- DeMuxer

DeMuxer::DeMuxer() { mutex_.ConstructorInit(); }

DeMuxer::~DeMuxer() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // CloseActual asserts that the lock is held. The guard is a local, so it unlocks before the
  // mutex_ member is destroyed.
  Mutex::LockGuard guard(mutex_);
  CloseActual();
  magic_ = 0;
}

void DeMuxer::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// The recording that was open is closed first and stays closed even if the new one fails. The new
// PIMPL is stored only on success; otherwise it dies with the local handle.
Status DeMuxer::Open(const OpenParams& params) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  CloseActual();
  SharedPointer<PIMPL> pimpl(new (std::nothrow) PIMPL());
  if (!pimpl.HasObject()) {
    ZVMAF_ERROR_PRINTF("Creating ZVMF DeMuxer.\n");
    return STATUS_INSUFFICIENT_MEMORY;
  }
  const Status status = pimpl->Open(params);
  if (status == STATUS_SUCCESS) {
    pimpl_ = pimpl;
  }
  return status;
}

Status DeMuxer::GetSample(Output& output) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  if (!pimpl_.HasObject()) {
    // With no PIMPL to clear the output, it is done here, so the caller gets an empty sample on
    // this path too.
    output.Clear();
    return STATUS_UNINITIALIZED;
  }
  return pimpl_->GetSample(output);
}

Status DeMuxer::Seek(int64_t offset, int whence) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return pimpl_.HasObject() ? pimpl_->Seek(offset, whence) : STATUS_UNINITIALIZED;
}

int64_t DeMuxer::Tell() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return pimpl_.HasObject() ? pimpl_->Tell() : -1;
}

// The pointer leads into the PIMPL and is used after the lock is released. Open closes first, so
// reopening even the same file ends its validity.
const FileIO::FileHeader* DeMuxer::GetFileHeader() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return pimpl_.HasObject() ? pimpl_->GetFileHeader() : nullptr;
}

Status DeMuxer::Close() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return CloseActual();
}

// Dropping the PIMPL closes its input. Calling this when nothing is open is allowed and also
// returns success.
Status DeMuxer::CloseActual() {
  ZVMAF_ASSERT_TEXT(mutex_.IHoldLock(), "mutex_.IHoldLock()");
  pimpl_.reset();
  return STATUS_SUCCESS;
}

}  // namespace zvmf
}  // namespace zvmaf

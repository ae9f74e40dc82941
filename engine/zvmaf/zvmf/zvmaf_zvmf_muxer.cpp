/*
 * Turns each PAT, PMT or media sample into one packet of a recording and keeps the optional
 * companion files in step with it. The public Muxer methods take the mutex and hand the work to a
 * PIMPL, which pimpl_ holds only after a successful open, so an empty pimpl_ means not open. Mux
 * converts the sample, writes the recording packet, then feeds the report and the sample indexes
 * with the offset where that packet begins. Finish writes the side files; Close calls it first if
 * that is still owed, then drops everything.
 */
#include "zvmaf/zvmf/zvmaf_zvmf_muxer.h"

#include <cstring>
#include <new>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_fileio.h"
#include "zvmaf/media/zvmaf_media_metadata.h"
#include "zvmaf/media/zvmaf_media_psi.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"
#include "zvmaf/zvmf/zvmaf_zvmf_file_index_tiny.h"
#include "zvmaf/zvmf/zvmaf_zvmf_pmt_index.h"
#include "zvmaf/zvmf/zvmaf_zvmf_seek_index.h"

namespace zvmaf {
namespace zvmf {

// One opened recording with its companions. It has no lock of its own and relies on the Muxer's
// mutex being held around each call.
class Muxer::PIMPL : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = Muxer::MAGIC;
  // STATE_OPEN means the side files are still owed, which is what Close checks. STATE_FINISHED
  // still takes packets, because Finish leaves the recording and index file open.
  enum State { STATE_NEW = 0, STATE_OPEN = 1, STATE_FINISHED = 2, STATE_CLOSED = 3 };

  explicit PIMPL(const SharedPointer<Clock>& clock) : clock_(clock) {}
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    Close();
    magic_ = 0;
  }

  // state_ becomes STATE_OPEN after the last companion is ready. When one fails, Close therefore
  // skips Finish and writes no side files, but still releases what was opened before the failure.
  Status Open(const OpenParams& params) {
    Close();
    params_ = params;
    const Status status = OpenCompanions();
    if (status != STATUS_SUCCESS) {
      Close();
      return status;
    }
    state_ = STATE_OPEN;
    return STATUS_SUCCESS;
  }

  // Part 0 is the serialised table or description, part 1 a media sample's payload, part 3 the
  // metadata. Conversion comes before the first write, so a sample that cannot be converted leaves
  // no bytes in the recording. The packet is given raw pointers into part0, part3 and the sample's
  // buffer, so these must outlive both WritePacket calls.
  Status Mux(const media::Sample& sample) {
    if (!sample.HasObject()) return STATUS_NULL_POINTER_DEREFERENCE;
    FileIO::OutPacket packet;
    std::string part0;
    const google::protobuf::Message* message = nullptr;
    media::proto::PAT pat;
    media::proto::PMT pmt;
    media::proto::SampleDesc desc;
    if (sample.IsPAT()) {
      if (sample.GetPAT() == nullptr || !sample.GetPAT()->ToProtobufMessage(pat)) {
        ZVMAF_ERROR_PRINTF("Parsing PAT.\n");
        return STATUS_ERROR;
      }
      packet.packetDataType = FileIO::PACKET_TYPE_PAT;
      message = &pat;
    } else if (sample.IsPMT()) {
      if (sample.GetPMT() == nullptr || !sample.GetPMT()->ToProtobufMessage(pmt)) {
        ZVMAF_ERROR_PRINTF("Parsing PMT.\n");
        return STATUS_ERROR;
      }
      // At the offset this packet will take, whether or not its write then succeeds.
      if (pmtIndex_.HasObject()) {
        pmtIndex_->AddPmt(recording_->Tell(), media::PMT(pmt));
      }
      packet.packetDataType = FileIO::PACKET_TYPE_PMT;
      message = &pmt;
    } else {
      // Only media samples have a description to record; a bare sample buffer has none.
      if (!sample.IsMediaSample() || sample.GetSampleDesc() == nullptr ||
          !sample.GetSampleDesc()->ToProtobufMessage(desc)) {
        ZVMAF_ERROR_PRINTF("Converting SampleDesc to Protobuf.\n");
        return STATUS_INVALID_STATE;
      }
      packet.packetDataType = FileIO::PACKET_TYPE_MEDIA_SAMPLE;
      message = &desc;
      if (sample.GetSampleBufferSize() != 0 && sample.GetSampleBuffer() != nullptr) {
        packet.part[1] = {static_cast<uint32_t>(sample.GetSampleBufferSize()), sample.GetSampleBuffer(), false};
      }
    }
    // Protobuf serialises a message with no fields set to zero bytes, so an empty result is
    // refused as well as a failed one.
    if (!message->SerializeToString(&part0) || part0.empty()) {
      ZVMAF_ERROR_PRINTF("Serializing Protobuf Message.\n");
      return STATUS_ERROR;
    }
    packet.part[0] = {static_cast<uint32_t>(part0.size()), part0.data(), true};

    std::string part3;
    const media::MetaData* metaData = sample.GetMetaData();
    if (params_.writeMetaData && metaData != nullptr && metaData->GetCount() > 0) {
      if (!params_.stripFFmpegExtraData) {
        metaData->ToBuffer(part3);
      } else {
        // Works on a copy, as the metadata belongs to the caller's const sample. If extradata was
        // all there was, part3 stays empty and the packet gets no part 3.
        media::MetaData stripped(*metaData);
        stripped.DeleteAll(media::proto::METADATA_TYPE_FFMPEG_HINTS, media::proto::METADATA_SUBTYPE_FFMPEG_EXTRADATA);
        if (stripped.GetCount() > 0) stripped.ToBuffer(part3);
      }
      if (!part3.empty()) {
        packet.part[3] = {static_cast<uint32_t>(part3.size()), part3.data(), false};
      }
    }

    // Taken before the write, while it still names the start of this packet.
    const int64_t position = recording_->Tell();
    Status status = recording_->WritePacket(packet);
    if (status != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF("Writing to ZVMF File.\n");
      return status;
    }
    // The packet is in the recording: its index entries follow even when the report fails,
    // so the index never misses a packet that the recording holds.
    Status reportStatus = STATUS_SUCCESS;
    if (report_.HasObject()) {
      const std::string text = sample.ToString();
      reportStatus = report_->Write(text.data(), static_cast<int64_t>(text.size()));
      if (reportStatus != STATUS_SUCCESS) {
        ZVMAF_ERROR_PRINTF("Writing Report File.\n");
      }
    }
    if (tinyIndex_.HasObject() && sample.IsMediaSample()) {
      tinyIndex_->AddSample(*sample.GetSampleDesc(), position);
    }
    // The index entry reuses the recording packet: the description and any metadata stay, and part
    // 1 changes from the payload to the packet's offset.
    if (index_.HasObject() && packet.packetDataType == FileIO::PACKET_TYPE_MEDIA_SAMPLE) {
      uint8_t offset[8];
      const uint64_t value = static_cast<uint64_t>(position);
      // Lowest byte first, whatever the host's byte order: position 258 becomes 2, 1, 0, 0, 0, 0,
      // 0, 0.
      for (int i = 0; i < 8; ++i) offset[i] = static_cast<uint8_t>(value >> (8 * i));
      packet.packetDataType = FileIO::PACKET_TYPE_INDEX_ENTRY;
      packet.part[1] = {sizeof(offset), offset, true};
      status = index_->WritePacket(packet);
      if (status != STATUS_SUCCESS) {
        ZVMAF_ERROR_PRINTF("Writing to ZVMF Index File.\n");
        return status;
      }
    }
    return reportStatus;
  }

  // The order matters: the end position is read after the tiny index has finished, and set before
  // the seek index is written.
  void Finish() {
    if (tinyIndex_.HasObject()) {
      tinyIndex_->Finish();
      SeekIndex& seekIndex = tinyIndex_->GetSeekIndex();
      seekIndex.SetEndPosition(tinyIndex_->GetEndPositionMS());
      seekIndex.WriteFile();
    }
    if (pmtIndex_.HasObject()) {
      pmtIndex_->Close();
    }
    state_ = STATE_FINISHED;
  }

  // Also runs on an object that was never opened or only partly opened, hence the check on each
  // handle. Finish must come first because it needs the indexes dropped below. After an explicit
  // Finish the state is no longer STATE_OPEN, so the side files are not written twice.
  void Close() {
    if (state_ == STATE_OPEN) {
      Finish();
    }
    report_.reset();
    if (index_.HasObject()) index_->Close();
    index_.reset();
    if (recording_.HasObject()) recording_->Close();
    recording_.reset();
    if (tinyIndex_.HasObject()) tinyIndex_->Close();
    tinyIndex_.reset();
    pmtIndex_.reset();
    params_ = OpenParams();
    state_ = STATE_CLOSED;
  }

  bool IsOpen() const { return state_ == STATE_OPEN || state_ == STATE_FINISHED; }
  SeekIndex* GetSeekIndex() { return tinyIndex_.HasObject() ? &tinyIndex_->GetSeekIndex() : nullptr; }

 private:
  // Returns at the first failure and leaves the clean-up to Open. The report comes first, so a bad
  // report path fails before the recording file is opened.
  Status OpenCompanions() {
    recording_.reset(new (std::nothrow) zvmf::FileIO::Output());
    if (!recording_.HasObject()) return STATUS_INSUFFICIENT_MEMORY;
    Status status;
    if (!params_.reportFilename.empty()) {
      status = ::zvmaf::FileIO::CreateWriter(report_, params_.reportFilename);
      if (status != STATUS_SUCCESS) {
        ZVMAF_ERROR_PRINTF("Opening Report File.\n");
        return status;
      }
    }
    zvmf::FileIO::Output::OpenParams output;
    output.filename = params_.filename;
    output.uuid = params_.uuid;
    output.fileType = FileIO::FILE_TYPE_RECORDING;
    output.interruptCallback = params_.interruptCallback;
    status = recording_->Open(output);
    if (status != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF("Opening ZVMF FileIO.\n");
      return status;
    }
    if (!params_.indexFilename.empty()) {
      index_.reset(new (std::nothrow) zvmf::FileIO::Output());
      if (!index_.HasObject()) return STATUS_INSUFFICIENT_MEMORY;
      // Only the name and type change; the UUID and interrupt callback given for the recording
      // carry over.
      output.filename = params_.indexFilename;
      output.fileType = FileIO::FILE_TYPE_INDEX;
      status = index_->Open(output);
      if (status != STATUS_SUCCESS) {
        ZVMAF_ERROR_PRINTF("Opening ZVMF Index FileIO.\n");
        return status;
      }
    }
    if (!params_.seekIndexFilename.empty()) {
      tinyIndex_.reset(new (std::nothrow) TinyIndex(clock_));
      if (!tinyIndex_.HasObject()) return STATUS_INSUFFICIENT_MEMORY;
      TinyIndex::Params tiny;
      tiny.seekIndexPath = params_.seekIndexFilename;
      tiny.writeIntervalMS = params_.indexWriteInterval;
      status = static_cast<Status>(tinyIndex_->Initialize(tiny));
      if (status != STATUS_SUCCESS) {
        ZVMAF_ERROR_PRINTF("Opening ZVMF seek index\n");
        return status;
      }
    }
    if (!params_.pmtIndexFilename.empty()) {
      pmtIndex_.reset(new (std::nothrow) PmtIndex(clock_));
      if (pmtIndex_.HasObject()) {
        PmtIndex::OpenParams pmt;
        pmt.path = params_.pmtIndexFilename;
        pmt.tempSuffix = ".tmp";
        pmt.mode = PmtIndex::WRITE;
        pmt.writeIntervalMS = params_.indexWriteInterval;
        // In WRITE mode this touches no file. The path is first used when the index writes itself,
        // so an unwritable path shows up then.
        if (pmtIndex_->Open(pmt) != STATUS_SUCCESS) {
          ZVMAF_ERROR_PRINTF("Creating ZVMF PMT index.\n");
        }
      } else {
        ZVMAF_ERROR_PRINTF("Creating ZVMF PMT index.\n");
      }
    }
    return STATUS_SUCCESS;
  }

  SharedPointer<Clock> clock_;
  OpenParams params_;
  SharedPointer<::zvmaf::FileIO> report_;
  SharedPointer<zvmf::FileIO::Output> recording_;
  SharedPointer<zvmf::FileIO::Output> index_;
  SharedPointer<TinyIndex> tinyIndex_;
  SharedPointer<PmtIndex> pmtIndex_;
  State state_ = STATE_NEW;
  uint32_t magic_ = MAGIC;
};

// ---- OpenParams

Muxer::OpenParams::~OpenParams() { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

void Muxer::OpenParams::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

// ---- Muxer

Muxer::Muxer(const SharedPointer<Clock>& clock) : clock_(clock) { mutex_.ConstructorInit(); }

// The guard is released at the end of the body, before the mutex_ member itself is destroyed.
Muxer::~Muxer() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  pimpl_.reset();
  magic_ = 0;
}

// A failed open empties the handle again, so the caller gets an object exactly when the status is
// success.
Status Muxer::Create(SharedPointer<Muxer>& out, const OpenParams& params, const SharedPointer<Clock>& clock) {
  out.reset(new (std::nothrow) Muxer(clock));
  if (!out.HasObject()) {
    return STATUS_INSUFFICIENT_MEMORY;
  }
  const Status status = out->Open(params);
  if (status != STATUS_SUCCESS) {
    out.reset();
  }
  return status;
}

Status Muxer::Create(SharedPointer<Muxer>& out, const std::string& filename, const std::string& reportFilename,
                     const std::string& indexFilename) {
  OpenParams params;
  params.filename = filename;
  params.reportFilename = reportFilename;
  params.indexFilename = indexFilename;
  return Create(out, params);
}

// Building a std::string from a null pointer is undefined behaviour, so null is replaced first.
Status Muxer::Create(SharedPointer<Muxer>& out, const char* filename, const char* reportFilename,
                     const char* indexFilename) {
  return Create(out, std::string(filename != nullptr ? filename : ""),
                std::string(reportFilename != nullptr ? reportFilename : ""),
                std::string(indexFilename != nullptr ? indexFilename : ""));
}

// The previous recording is closed first, so it ends even when the new open fails. A PIMPL that
// fails to open is not stored and dies with this call, after which Mux answers
// STATUS_UNINITIALIZED.
Status Muxer::Open(const OpenParams& params) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  CloseActual();
  SharedPointer<PIMPL> pimpl(new (std::nothrow) PIMPL(clock_));
  if (!pimpl.HasObject()) {
    ZVMAF_ERROR_PRINTF("Creating ZVMF Muxer.\n");
    return STATUS_INSUFFICIENT_MEMORY;
  }
  const Status status = pimpl->Open(params);
  if (status == STATUS_SUCCESS) {
    pimpl_ = pimpl;
  }
  return status;
}

Status Muxer::Mux(const media::Sample& sample) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return pimpl_.HasObject() ? pimpl_->Mux(sample) : STATUS_UNINITIALIZED;
}

Status Muxer::Finish() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  if (pimpl_.HasObject()) pimpl_->Finish();
  return STATUS_SUCCESS;
}

// The index is reached through the tiny index, which Close drops, so the pointer must not be kept
// past the next Open or Close or the muxer's end.
SeekIndex* Muxer::GetSeekIndex() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return pimpl_.HasObject() ? pimpl_->GetSeekIndex() : nullptr;
}

Status Muxer::Close() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return CloseActual();
}

// Separate from Close so that Open can use it under the lock it already holds. Dropping the last
// reference runs the PIMPL destructor, which does the finishing and closing.
Status Muxer::CloseActual() {
  ZVMAF_ASSERT_TEXT(mutex_.IHoldLock(), "mutex_.IHoldLock()");
  pimpl_.reset();
  return STATUS_SUCCESS;
}

}  // namespace zvmf
}  // namespace zvmaf

/*
 * Writes and reads a container made of one file header followed by packets, each a checksummed
 * header and a fixed number of optional framed parts. The outer Input and Output classes lock a
 * mutex, check that a file is open and forward to an inner object, which exists only between a
 * successful Open and the next Close or Open. That inner object owns the stream, the CRC engine
 * and the position. A reader calls Open, ReadHeader, then GetPacketHeader and GetPacketData in
 * turn, since each continues where the last one left the stream. After damage the reader searches
 * for the next intact packet header.
 */
#include "zvmaf/zvmf/zvmaf_zvmf_file_io.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "common/zvmaf_common.pb.h"
#include "zvmaf/common/zvmaf_byte_order.h"
#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_crc.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/common/zvmaf_uuid.h"

namespace zvmaf {
namespace zvmf {

namespace {

constexpr uint8_t kZvmfFileMagic[4] = {'Z', 'V', 'M', 'F'};
constexpr uint8_t kZvmfPacketMagic[4] = {'Z', 'V', 'P', 'K'};
constexpr uint32_t kZvmfHeaderCRCOffset = 1020;
// Both the number of header bytes the CRC covers and the place where the CRC itself is stored.
constexpr uint32_t kZvmfPacketCRCOffset = 32;

// A damaged recording fails a check at every packet, on every pass of a loop: those lines of
// a reader write within the engine's line budget (damageBudgets_ of the reader).
#define ZVMF_DAMAGE_LINE(...)                                                                          \
  ZVMAF_LOG_BUDGETED(damageBudgets_, Clock::Steady()->NowMS(), SharedPointer<Logger>(), Logger::LEVEL_ERROR, \
                     __VA_ARGS__)

// Takes the code as an argument because callers must save errno before their first log line, which
// may change it.
void PrintZvmfSystemError(int error) { ZVMAF_ERROR_PRINTF("%s\n", std::strerror(error)); }

// The headers are memory images; the format is little-endian only.
void CheckZvmfHostSizes() {
  ZVMAF_ASSERT_TEXT(Compat::GetHostEndianByteOrder() == proto::ENDIAN_BYTE_ORDER_LITTLE,
                    "::zvmaf::Compat::GetHostEndianByteOrder() == ::zvmaf::ENDIAN_BYTE_ORDER_LITTLE");
}

// The reset makes each result independent of the last, as one CRC object serves headers and parts
// alike.
uint32_t ZvmfCRC(CRC& crc, const void* data, uint64_t length) {
  crc.Reset();
  return crc.ProcessBytes(data, length);
}

// Copies instead of casting, since the bytes need not be aligned for a 32-bit read.
uint32_t LoadZvmfU32(const uint8_t* bytes) {
  uint32_t value;
  std::memcpy(&value, bytes, sizeof(value));
  return value;
}

bool IsZvmfPacketMagic(const uint8_t* bytes) {
  return std::memcmp(bytes, kZvmfPacketMagic, sizeof(kZvmfPacketMagic)) == 0;
}

// The part number is inside the marker, so a reader that is out of step by a whole part notices
// it. Part 1 starts with 'D', 'A', 'T', 1 and ends with the mirror image 1, 'T', 'A', 'D'.
void MakeZvmfStartMarker(uint8_t marker[4], int part) {
  marker[0] = 'D';
  marker[1] = 'A';
  marker[2] = 'T';
  marker[3] = static_cast<uint8_t>(part);
}

void MakeZvmfEndMarker(uint8_t marker[4], int part) {
  marker[0] = static_cast<uint8_t>(part);
  marker[1] = 'T';
  marker[2] = 'A';
  marker[3] = 'D';
}

}  // namespace

// Eight bytes are the two markers, four more the CRC stored from data version 1 on. A length of
// 100 takes 112 bytes in version 1 and 108 in version 0; an empty part takes none. This must match
// what WritePacket writes and ReadPart reads.
uint64_t FileIO::FramedPartSize(uint8_t dataVersion, uint64_t length) {
  return length == 0 ? 0 : length + 8 + (dataVersion >= 1 ? 4 : 0);
}

// ---- Input

class FileIO::Input::PIMPL : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = FileIO::MAGIC;

  PIMPL() : crc_(nullptr) { CheckZvmfHostSizes(); }
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    Close();
    magic_ = 0;
  }

  // A failure may leave this object half set up; the outer Open then drops it, and the destructor
  // closes whatever was opened.
  Status Open(const OpenParams& params) {
    params_ = params;
    crc_.reset(new (std::nothrow) CRC(CRC::TYPE_32_VTARVEL));
    if (!crc_.HasObject()) {
      const int error = errno;
      ZVMAF_ERROR_PRINTF("Initializing CRC Handle.\n");
      PrintZvmfSystemError(error);
      return STATUS_INSUFFICIENT_MEMORY;
    }
    if (params_.filename.empty()) {
      ZVMAF_ERROR_PRINTF("Invalid FILENAME.\n");
      return STATUS_INVALID_PARAMETERS;
    }
    file_ = std::fopen(params_.filename.c_str(), "rb");
    if (file_ == nullptr) {
      const int error = errno;
      ZVMAF_ERROR_PRINTF("Opening ZVMF File '%s'.\n", params_.filename.c_str());
      PrintZvmfSystemError(error);
      return STATUS_IO_ERROR;
    }
    return STATUS_SUCCESS;
  }

  void Close() {
    if (file_ != nullptr) {
      std::fclose(file_);
      // Clearing the pointer lets the destructor call Close again without closing the stream
      // twice.
      file_ = nullptr;
    }
  }

  bool IsOpen() const { return file_ != nullptr; }

  // Polled once at the start of GetPacketHeader and of GetPacketData; without a callback nothing
  // interrupts.
  Status CheckInterrupt() {
    if (params_.interruptCallback && params_.interruptCallback()) {
      const int error = errno;
      ZVMAF_ERROR_PRINTF("I/O Interrupted.\n");
      PrintZvmfSystemError(error);
      return STATUS_INTERRUPTED;
    }
    return STATUS_SUCCESS;
  }

  // Can be called at any point while the file is open, as it rewinds first. On success the stream
  // stands right behind the header, where the first packet begins.
  Status ReadHeader(FileHeader* header) {
    if (header == nullptr) {
      ZVMAF_ERROR_PRINTF("NULL Pointer Deref.\n");
      return STATUS_NULL_POINTER_DEREFERENCE;
    }
    std::memset(header, 0, sizeof(*header));
    // Tell also gives -1 while the stream's error flag is set, so a stream that failed earlier is
    // cleared and rewound here too.
    if (Tell() != 0) {
      std::clearerr(file_);
      if (fseeko(file_, 0, SEEK_SET) != 0 || std::ferror(file_)) {
        ZVMAF_ERROR_PRINTF("Seeking to Beginning of ZVMF File.\n");
        return STATUS_IO_ERROR;
      }
    }
    // This flag is set by a read that met the end, not by the position. The first call on an empty
    // file therefore passes here and ends in the short read below.
    if (std::feof(file_)) {
      return STATUS_EOS;
    }
    if (std::fread(header, 1, sizeof(*header), file_) != sizeof(*header)) {
      ZVMAF_ERROR_PRINTF("QVMS Read Failure.\n");
      return STATUS_IO_ERROR;
    }
    if (std::memcmp(header->magic, kZvmfFileMagic, sizeof(kZvmfFileMagic)) != 0) {
      ZVMAF_ERROR_PRINTF("Invalid ZVMF File Header.\n");
      return STATUS_INVALID_STATE;
    }
    if (ZvmfCRC(*crc_, header, kZvmfHeaderCRCOffset) != header->headerCRC) {
      ZVMAF_ERROR_PRINTF("ZVMF File Header CRC Check Failed.\n");
      return STATUS_INVALID_STATE;
    }
    // The version is examined last, because only a matching CRC shows that the field holds what
    // was written.
    if (header->headerVersion != 0) {
      ZVMAF_ERROR_PRINTF("UnSupported ZVMF File Header Version '%u'.\n", header->headerVersion);
      return STATUS_UNSUPPORTED_VERSION;
    }
    return STATUS_SUCCESS;
  }

  // A 36-byte window slides over the file until it holds a packet header whose CRC, header
  // version and data version pass. A magic cut by the window's end is kept for the next read.
  Status GetPacketHeader(PacketHeader* header) {
    const Status interrupted = CheckInterrupt();
    if (interrupted != STATUS_SUCCESS) return interrupted;
    if (header == nullptr) {
      ZVMAF_ERROR_PRINTF("NULL Pointer Deref.\n");
      return STATUS_NULL_POINTER_DEREFERENCE;
    }
    if (std::feof(file_)) {
      return STATUS_EOS;
    }
    // The caller's header serves as the window, so after a failure it can hold leftover bytes.
    uint8_t* window = reinterpret_cast<uint8_t*>(header);
    std::memset(window, 0, PACKET_HEADER_SIZE);
    // How many bytes at the window's tail are still to be read; at first that is all of them.
    size_t fetch = PACKET_HEADER_SIZE;
    for (;;) {
      if (std::fread(window + PACKET_HEADER_SIZE - fetch, 1, fetch, file_) != fetch) {
        // A header cut short by the end of the file counts as the normal end of the stream.
        return std::feof(file_) ? STATUS_EOS : STATUS_IO_ERROR;
      }
      if (IsZvmfPacketMagic(window)) {
        if (ZvmfCRC(*crc_, window, kZvmfPacketCRCOffset) == LoadZvmfU32(window + kZvmfPacketCRCOffset)) {
          if (header->headerVersion != 0) {
            ZVMF_DAMAGE_LINE("UnSupported ZVMF PacketHeader Version '%u'.\n", header->headerVersion);
          } else if (header->dataVersion > 1) {
            ZVMF_DAMAGE_LINE("UnSupported ZVMF PacketData Version '%u'.\n", header->dataVersion);
          } else {
            return STATUS_SUCCESS;
          }
        } else {
          ZVMF_DAMAGE_LINE("ZVMF PacketHeader CRC Check Failed.\n");
        }
      }
      size_t hit = 0;
      // Starts at 1 so that a header just rejected at the front is not found again. A magic at
      // offset 10 moves 26 bytes to the front and leaves 10 to fetch.
      for (size_t k = 1; k + sizeof(kZvmfPacketMagic) <= PACKET_HEADER_SIZE; ++k) {
        if (IsZvmfPacketMagic(window + k)) {
          hit = k;
          break;
        }
      }
      if (hit != 0) {
        // The two ranges can overlap, which memmove allows and memcpy does not.
        std::memmove(window, window + hit, PACKET_HEADER_SIZE - hit);
        fetch = hit;
        continue;
      }
      // No whole magic is in the window, but its last one to three bytes may begin one. If it ends
      // in "ZVP", those 3 bytes go to the front and 33 are fetched; with no such ending the whole
      // window is replaced.
      size_t keep = 0;
      if (std::memcmp(window + 33, "ZVP", 3) == 0) {
        keep = 3;
      } else if (std::memcmp(window + 34, "ZV", 2) == 0) {
        keep = 2;
      } else if (window[35] == 'Z') {
        keep = 1;
      }
      std::memmove(window, window + PACKET_HEADER_SIZE - keep, keep);
      fetch = PACKET_HEADER_SIZE - keep;
    }
  }

  // Expects the stream right behind the header that was passed in. A null `data` skips over the
  // parts but still checks their markers. On failure the stream goes back to where the parts
  // began, so the next GetPacketHeader searches the damaged stretch and can find a packet inside
  // it.
  Status GetPacketData(const PacketHeader& header, PacketData* data) {
    const Status interrupted = CheckInterrupt();
    if (interrupted != STATUS_SUCCESS) return interrupted;
    if (std::feof(file_)) {
      return STATUS_EOS;
    }
    const int64_t start = Tell();
    Status status = STATUS_SUCCESS;
    for (int i = 0; i < NUM_PARTS && status == STATUS_SUCCESS; ++i) {
      const uint32_t length = header.partLength[i];
      // An empty part has no markers in the file either, so there is nothing to step over.
      if (length == 0) continue;
      status = ReadPart(header, i, length, data != nullptr ? &data->part[i] : nullptr);
    }
    if (status == STATUS_SUCCESS) {
      return STATUS_SUCCESS;
    }
    ZVMF_DAMAGE_LINE("ZVMF Processing Data.\n");
    if (start > 0) {
      // Must come before Tell, which returns -1 while the error flag is set. It also drops the end
      // flag, which would make the next GetPacketHeader report the end of the stream.
      std::clearerr(file_);
      if (Tell() != start) {
        fseeko(file_, start, SEEK_SET);
      }
    }
    return status;
  }

  Status Seek(int64_t offset, int whence) {
    switch (whence) {
      case 1:
        fseeko(file_, offset, SEEK_CUR);
        break;
      case 2:
        std::clearerr(file_);
        fseeko(file_, offset, SEEK_END);
        break;
      case 0:
        // Needed even when the seek below is skipped because the position already matches: an end
        // flag left standing would stop the next read.
        std::clearerr(file_);
        if (Tell() != offset) fseeko(file_, offset, SEEK_SET);
        break;
      default:
        ZVMAF_ERROR_PRINTF("Invalid whence=%ld.\n", static_cast<long>(whence));
        return STATUS_UNSUPPORTED_MODE;
    }
    return std::ferror(file_) ? STATUS_IO_ERROR : STATUS_SUCCESS;
  }

  int64_t Tell() {
    if (file_ == nullptr || std::ferror(file_)) return -1;
    return static_cast<int64_t>(ftello(file_));
  }

  // Asks for the file size on every call, so a file that is still growing is measured as it is
  // now. A position beyond the end gives 0, an unknown position or size -1.
  int64_t GetBytesLeft() {
    const int64_t position = Tell();
    struct stat info;
    if (position < 0 || fstat(fileno(file_), &info) != 0) return -1;
    return info.st_size > position ? static_cast<int64_t>(info.st_size) - position : 0;
  }

  // Meant for the moment between GetPacketHeader and GetPacketData, before buffers are allocated;
  // it reads no part and leaves the position alone. In data version 1, parts of 100 and 8 bytes
  // need 112 + 20 = 132 bytes.
  Status CheckPacketDataFits(const PacketHeader& header) {
    // Summed in 64 bits, as several 32-bit lengths could wrap a 32-bit total.
    uint64_t framed = 0;
    for (int i = 0; i < NUM_PARTS; ++i) {
      framed += FramedPartSize(header.dataVersion, header.partLength[i]);
    }
    if (framed == 0) return STATUS_SUCCESS;
    const int64_t left = GetBytesLeft();
    // The sign is tested before the cast: -1 would turn into a huge unsigned number, and every
    // packet would appear to fit.
    if (left >= 0 && framed <= static_cast<uint64_t>(left)) return STATUS_SUCCESS;
    ZVMF_DAMAGE_LINE("ZVMF Packet Parts of %llu Bytes Reach Past the End of the File (%lld Bytes Left).\n",
                     static_cast<unsigned long long>(framed), static_cast<long long>(left));
    return STATUS_INVALID_STATE;
  }

 private:
  // Running into the end of the file is an I/O error here, not the end of the stream, because it
  // happens in the middle of a packet.
  Status ReadExactly(void* buffer, size_t length) {
    return std::fread(buffer, 1, length, file_) == length ? STATUS_SUCCESS : STATUS_IO_ERROR;
  }

  // Reads start marker, CRC (data version 1 only), data and end marker in that order. A wrong
  // marker gives STATUS_INVALID_STATE, a short read STATUS_IO_ERROR.
  Status ReadPart(const PacketHeader& header, int i, uint32_t length, PacketPart* part) {
    uint8_t marker[4];
    uint8_t expected[4];
    if (ReadExactly(marker, sizeof(marker)) != STATUS_SUCCESS) return STATUS_IO_ERROR;
    MakeZvmfStartMarker(expected, i);
    if (std::memcmp(marker, expected, sizeof(marker)) != 0) return STATUS_INVALID_STATE;
    uint32_t storedCRC = 0;
    if (header.dataVersion == 1) {
      uint8_t crcBytes[4];
      if (ReadExactly(crcBytes, sizeof(crcBytes)) != STATUS_SUCCESS) return STATUS_IO_ERROR;
      storedCRC = LoadZvmfU32(crcBytes);
    }
    // Without a buffer, or with one that is too small, the part is skipped whole and the call can
    // still succeed, so callers compare capacity with the length themselves.
    if (part != nullptr && part->data != nullptr && part->capacity >= length) {
      if (ReadExactly(part->data, length) != STATUS_SUCCESS) return STATUS_IO_ERROR;
      part->crcVerified = false;
      // A stored 0 means that the writer computed no CRC; such a part is accepted with crcVerified
      // false.
      if (header.dataVersion == 1 && storedCRC != 0) {
        if (ZvmfCRC(*crc_, part->data, length) != storedCRC) {
          ZVMF_DAMAGE_LINE("QVMF PacketData CRC Check Failed.\n");
          return STATUS_DATA_INTEGRITY_FAILURE;
        }
        part->crcVerified = true;
      }
    } else if (fseeko(file_, static_cast<off_t>(length), SEEK_CUR) != 0) {
      return STATUS_IO_ERROR;
    }
    // Also catches a skipped part that reaches past the end of the file, since seeking there
    // succeeds and only this read fails.
    if (ReadExactly(marker, sizeof(marker)) != STATUS_SUCCESS) return STATUS_IO_ERROR;
    MakeZvmfEndMarker(expected, i);
    if (std::memcmp(marker, expected, sizeof(marker)) != 0) return STATUS_INVALID_STATE;
    return STATUS_SUCCESS;
  }

  // Kept after Open because the interrupt callback is called on later reads.
  OpenParams params_;
  std::FILE* file_ = nullptr;
  SharedPointer<CRC> crc_;
  LogBudgets damageBudgets_;
  uint32_t magic_ = MAGIC;
};

FileIO::Input::Input() { mutex_.ConstructorInit(); }

FileIO::Input::~Input() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // The guard is local to the body, so the mutex is unlocked again before it is destroyed as a
  // member.
  Mutex::LockGuard guard(mutex_);
  pimpl_.reset();
  magic_ = 0;
}

// The earlier file is dropped first, even if the new one then fails to open. The new reader is
// stored only on success, so after a failure the other calls report STATUS_UNINITIALIZED.
Status FileIO::Input::Open(const OpenParams& params) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  pimpl_.reset();
  SharedPointer<PIMPL> pimpl(new (std::nothrow) PIMPL());
  if (!pimpl.HasObject()) {
    return STATUS_INSUFFICIENT_MEMORY;
  }
  const Status status = pimpl->Open(params);
  if (status == STATUS_SUCCESS) {
    pimpl_ = pimpl;
  }
  return status;
}

Status FileIO::Input::ReadHeader(FileHeader* header) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return pimpl_.HasObject() ? pimpl_->ReadHeader(header) : STATUS_UNINITIALIZED;
}

Status FileIO::Input::GetPacketHeader(PacketHeader* header) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return pimpl_.HasObject() ? pimpl_->GetPacketHeader(header) : STATUS_UNINITIALIZED;
}

// The lock covers this one call, not the pair of header and data. Threads sharing an Input must
// keep that pair together themselves.
Status FileIO::Input::GetPacketData(const PacketHeader& header, PacketData* data) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return pimpl_.HasObject() ? pimpl_->GetPacketData(header, data) : STATUS_UNINITIALIZED;
}

Status FileIO::Input::Seek(int64_t offset, int whence) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return pimpl_.HasObject() ? pimpl_->Seek(offset, whence) : STATUS_UNINITIALIZED;
}

int64_t FileIO::Input::Tell() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return pimpl_.HasObject() ? pimpl_->Tell() : -1;
}

int64_t FileIO::Input::GetBytesLeft() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return pimpl_.HasObject() ? pimpl_->GetBytesLeft() : -1;
}

Status FileIO::Input::CheckPacketDataFits(const PacketHeader& header) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return pimpl_.HasObject() ? pimpl_->CheckPacketDataFits(header) : STATUS_UNINITIALIZED;
}

// Succeeds on an Input that is already closed as well, and Open may follow it.
Status FileIO::Input::Close() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  pimpl_.reset();
  return STATUS_SUCCESS;
}

// ---- Output

class FileIO::Output::PIMPL : private NonCopyable {
 public:
  static constexpr uint32_t MAGIC = FileIO::MAGIC;

  PIMPL() { CheckZvmfHostSizes(); }
  ~PIMPL() {
    ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
    Close();
    magic_ = 0;
  }

  // Creates the file and writes its header at once, so a successful Open leaves a valid container
  // without packets.
  Status Open(const OpenParams& params) {
    params_ = params;
    sequence_ = 0;
    crc_.reset(new (std::nothrow) CRC(CRC::TYPE_32_VTARVEL));
    if (!crc_.HasObject()) {
      const int error = errno;
      ZVMAF_ERROR_PRINTF("Initializing CRC Handle.\n");
      PrintZvmfSystemError(error);
      return STATUS_INSUFFICIENT_MEMORY;
    }
    std::string uuid = params_.uuid;
    // A missing or malformed id is replaced by a generated one in the local copy; params_ keeps
    // what the caller gave.
    if (!UUID::Validate(uuid, nullptr)) {
      UUID::Generate(uuid, nullptr);
    }
    if (params_.filename.empty()) {
      ZVMAF_ERROR_PRINTF("Invalid FILENAME.\n");
      return STATUS_INVALID_PARAMETERS;
    }
    file_ = std::fopen(params_.filename.c_str(), "wb");
    if (file_ == nullptr) {
      const int error = errno;
      ZVMAF_ERROR_PRINTF("Opening ZVMF File '%s'.\n", params_.filename.c_str());
      PrintZvmfSystemError(error);
      return STATUS_IO_ERROR;
    }
    FileHeader header;
    // Zeroing gives the unset fields, headerVersion among them, a defined value; ReadHeader
    // accepts only version 0, and the CRC covers these bytes too.
    std::memset(&header, 0, sizeof(header));
    std::memcpy(header.magic, kZvmfFileMagic, sizeof(kZvmfFileMagic));
    header.fileType = params_.fileType;
    // Copies at most the size of the field, so a longer id is cut and no terminator is added when
    // it fills the field.
    std::memcpy(header.uuid, uuid.data(), std::min(uuid.size(), sizeof(header.uuid)));
    header.headerCRC = ZvmfCRC(*crc_, &header, kZvmfHeaderCRCOffset);
    if (std::fwrite(&header, 1, sizeof(header), file_) != sizeof(header)) {
      ZVMAF_ERROR_PRINTF("Writing ZVMF File Header '%s'.\n", params_.filename.c_str());
      return STATUS_IO_ERROR;
    }
    // The first packet starts right behind the file header.
    position_ = sizeof(header);
    return STATUS_SUCCESS;
  }

  void Close() {
    if (file_ != nullptr) {
      // A close that cannot write the buffered tail loses data; say so, the caller goes on.
      if (std::fclose(file_) != 0) {
        const int error = errno;
        ZVMAF_ERROR_PRINTF("Closing ZVMF File '%s'.\n", params_.filename.c_str());
        PrintZvmfSystemError(error);
      }
      file_ = nullptr;
    }
  }

  // The header with all part lengths goes out first, then the parts in index order. After a failed
  // write the file may end in a partial packet.
  Status WritePacket(const OutPacket& packet) {
    if (params_.interruptCallback && params_.interruptCallback()) {
      ZVMAF_ERROR_PRINTF("I/O Interrupted.\n");
      return STATUS_INTERRUPTED;
    }
    PacketHeader header;
    std::memset(&header, 0, sizeof(header));
    std::memcpy(header.magic, kZvmfPacketMagic, sizeof(kZvmfPacketMagic));
    header.headerVersion = 0;
    header.dataVersion = 1;
    header.packetDataType = static_cast<uint8_t>(packet.packetDataType & 0xFF);
    for (int i = 0; i < NUM_PARTS; ++i) {
      header.partLength[i] = packet.part[i].length;
    }
    // Numbers start at 0 for each opened file, and one is used up even if the write then fails.
    header.sequenceNumber = sequence_++;
    // Comes after every other field is filled in, since the CRC covers them all.
    header.headerCRC = ZvmfCRC(*crc_, &header, kZvmfPacketCRCOffset);
    bool written = Write(&header, sizeof(header));
    for (int i = 0; i < NUM_PARTS && written; ++i) {
      const OutPart& part = packet.part[i];
      if (part.length == 0 || part.data == nullptr) continue;
      uint8_t marker[4];
      MakeZvmfStartMarker(marker, i);
      // The 0 stored when no CRC is wanted is the value that makes ReadPart skip its check.
      const uint32_t crc = part.computeCRC ? ZvmfCRC(*crc_, part.data, part.length) : 0;
      // Stops at the first failed write. For 100 bytes of data this gives 4 + 4 + 100 and, with
      // the end marker, 112 bytes, as FramedPartSize computes.
      written = Write(marker, sizeof(marker)) && Write(&crc, sizeof(crc)) && Write(part.data, part.length);
      MakeZvmfEndMarker(marker, i);
      written = written && Write(marker, sizeof(marker));
    }
    if (!written) {
      ZVMAF_ERROR_PRINTF("Writing ZVMF File '%s'.", params_.filename.c_str());
      return STATUS_IO_ERROR;
    }
    return STATUS_SUCCESS;
  }

  int64_t Tell() const { return file_ != nullptr ? position_ : -1; }

 private:
  bool Write(const void* data, size_t length) {
    const size_t done = std::fwrite(data, 1, length, file_);
    // Counts the bytes that were accepted even when the write falls short.
    position_ += static_cast<int64_t>(done);
    return done == length;
  }

  OpenParams params_;
  std::FILE* file_ = nullptr;
  SharedPointer<CRC> crc_;
  uint64_t sequence_ = 0;
  // Counted as bytes are handed to the stream, so Tell needs no call into it.
  int64_t position_ = 0;
  uint32_t magic_ = MAGIC;
};

FileIO::Output::Output() { mutex_.ConstructorInit(); }

FileIO::Output::~Output() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  pimpl_.reset();
  magic_ = 0;
}

// As with Input, the previous file is closed first and the new writer is stored only once its file
// header has been written.
Status FileIO::Output::Open(const OpenParams& params) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  pimpl_.reset();
  SharedPointer<PIMPL> pimpl(new (std::nothrow) PIMPL());
  if (!pimpl.HasObject()) {
    const int error = errno;
    ZVMAF_ERROR_PRINTF("Opening ZVMF Output.\n");
    PrintZvmfSystemError(error);
    return STATUS_INSUFFICIENT_MEMORY;
  }
  const Status status = pimpl->Open(params);
  if (status == STATUS_SUCCESS) {
    pimpl_ = pimpl;
  }
  return status;
}

Status FileIO::Output::WritePacket(const OutPacket& packet) {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return pimpl_.HasObject() ? pimpl_->WritePacket(packet) : STATUS_UNINITIALIZED;
}

// Read before WritePacket, this is the offset at which that packet's header will start. It
// includes bytes still buffered in the stream and is -1 when no file is open.
int64_t FileIO::Output::Tell() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  return pimpl_.HasObject() ? pimpl_->Tell() : -1;
}

// Dropping the inner object flushes and closes the stream; an error there is logged and does not
// change the returned status.
Status FileIO::Output::Close() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  Mutex::LockGuard guard(mutex_);
  pimpl_.reset();
  return STATUS_SUCCESS;
}

}  // namespace zvmf
}  // namespace zvmaf

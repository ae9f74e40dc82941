// zvmaf::zvmf::FileIO: the recording container on a local file. Output writes the 1024-byte
// file header at open and then one framed packet per call; Input checks the file header,
// finds packets (sliding over damage to the next valid packet header) and reads or skips
// their data parts into the caller's buffers. The recording demuxer and the index loader
// read through Input; the recording muxer writes the recording and its index file through
// two Outputs.
//
// Layout, all integers little-endian: file header "ZVMF", version 0, file type, UUID text,
// CRC of bytes 0..1019 at 1020; each packet a 36-byte header ("ZVPK", versions, type, four
// part lengths, sequence number, CRC of bytes 0..31) and then each non-empty part i framed
// as 'D','A','T',i [CRC in data version 1] data i,'T','A','D'. Every CRC here is
// CRC-32/MPEG-2 (CRC::TYPE_32_VTARVEL); a part CRC of 0 means none was computed.
//
// Each object serialises its operations with its own mutex. The interrupt callback runs on
// the caller's thread with that mutex held and must not call back into the object.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "zvmaf/common/zvmaf_mutex.h"
#include "zvmaf/common/zvmaf_noncopyable.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/common/zvmaf_status.h"

namespace zvmaf {
namespace zvmf {

class FileIO {
 public:
  static constexpr uint32_t MAGIC = 'ZMIO';

  // File types (file header offset 8).
  static constexpr uint32_t FILE_TYPE_RECORDING = 0x5A564D46;  // 'ZVMF', bytes "FMVZ"
  static constexpr uint32_t FILE_TYPE_INDEX = 0x494E4458;      // 'INDX', bytes "XDNI"

  // Packet data types (packet header byte 7).
  static constexpr uint32_t PACKET_TYPE_MEDIA_SAMPLE = 1;
  static constexpr uint32_t PACKET_TYPE_PAT = 2;
  static constexpr uint32_t PACKET_TYPE_PMT = 3;
  static constexpr uint32_t PACKET_TYPE_INDEX_ENTRY = 4;

  static constexpr uint32_t FILE_HEADER_SIZE = 1024;
  static constexpr uint32_t PACKET_HEADER_SIZE = 36;
  static constexpr int NUM_PARTS = 4;

  using InterruptCB = std::function<bool()>;

#pragma pack(push, 1)
  struct FileHeader {
    uint8_t magic[4];
    uint8_t headerVersion;
    uint8_t reserved0[3];
    uint32_t fileType;
    char uuid[39];
    uint8_t reserved1[969];
    uint32_t headerCRC;
  };
  struct PacketHeader {
    uint8_t magic[4];
    uint8_t headerVersion;
    uint8_t dataVersion;
    uint8_t reserved;
    uint8_t packetDataType;
    uint32_t partLength[NUM_PARTS];
    uint64_t sequenceNumber;
    uint32_t headerCRC;
  };
#pragma pack(pop)

  // The caller's buffer for one data part; a null `data` (or one too small) skips the part.
  struct PacketPart {
    uint32_t capacity = 0;
    uint8_t* data = nullptr;
    // Set by the input: the part was read into `data` and its stored CRC matched.
    bool crcVerified = false;
  };
  struct PacketData {
    uint32_t head = 0;
    PacketPart part[NUM_PARTS];
  };

  // One packet to write: a part of length 0 is left out.
  struct OutPart {
    uint32_t length = 0;
    const void* data = nullptr;
    bool computeCRC = false;
  };
  struct OutPacket {
    uint32_t packetDataType = 0;
    OutPart part[NUM_PARTS];
  };

  // The bytes a part takes in the file: its markers, its CRC field in data version 1, its data.
  static uint64_t FramedPartSize(uint8_t dataVersion, uint64_t length);

  class Input : private NonCopyable {
   public:
    class OpenParams {
     public:
      static constexpr uint32_t MAGIC = FileIO::MAGIC;
      std::string filename;
      InterruptCB interruptCallback;
      uint32_t magic_ = MAGIC;
    };
    class PIMPL;

    Input();
    ~Input();

    // Closes what is open, then opens the file: -1004 empty filename, -8 not readable.
    Status Open(const OpenParams& params);
    // Rewinds and checks the file header: -8 short, -1003 magic or CRC, -1013 version.
    Status ReadHeader(FileHeader* header);
    // The next valid packet header from the current position (-9 at the end of the file).
    Status GetPacketHeader(PacketHeader* header);
    // Reads or skips the announced data parts; on failure the position goes back to right
    // behind the packet header, so the next GetPacketHeader resynchronises from there.
    Status GetPacketData(const PacketHeader& header, PacketData* data);
    Status Seek(int64_t offset, int whence);
    int64_t Tell();
    // The bytes from the read position to the end of the file as it is now; -1 when closed.
    int64_t GetBytesLeft();
    // Called right behind a packet header, before anything is allocated for its parts: the
    // lengths come from the file, and parts that reach past its end are damage (-1003, with
    // the lengths on standard error), not a request for memory. Nothing is read.
    Status CheckPacketDataFits(const PacketHeader& header);
    Status Close();

   private:
    Mutex mutex_;
    SharedPointer<PIMPL> pimpl_;
    uint32_t magic_ = MAGIC;
  };

  class Output : private NonCopyable {
   public:
    class OpenParams {
     public:
      static constexpr uint32_t MAGIC = FileIO::MAGIC;
      std::string filename;
      // Not a valid UUID text (empty included): the header gets a random one.
      std::string uuid;
      uint32_t fileType = 0;
      InterruptCB interruptCallback;
      uint32_t magic_ = MAGIC;
    };
    class PIMPL;

    Output();
    ~Output();

    // Closes what is open, creates (truncates) the file and writes its header.
    Status Open(const OpenParams& params);
    Status WritePacket(const OutPacket& packet);
    // Where the next packet will start; -1 when closed.
    int64_t Tell();
    // Flushes and closes; 0 (a tail that cannot be written out is logged).
    Status Close();

   private:
    Mutex mutex_;
    SharedPointer<PIMPL> pimpl_;
    uint32_t magic_ = MAGIC;
  };
};

static_assert(sizeof(FileIO::FileHeader) == FileIO::FILE_HEADER_SIZE, "file header layout");
static_assert(sizeof(FileIO::PacketHeader) == FileIO::PACKET_HEADER_SIZE, "packet header layout");

}  // namespace zvmf
}  // namespace zvmaf

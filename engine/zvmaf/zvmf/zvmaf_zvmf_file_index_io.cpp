#include "zvmaf/zvmf/zvmaf_zvmf_file_index_io.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <memory>
#include <new>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_status.h"
#include "zvmaf/media/zvmaf_media_sample_desc.h"
#include "zvmaf/zvmf/zvmaf_zvmf_file_index_tiny.h"
#include "zvmaf/zvmf/zvmaf_zvmf_file_io.h"

namespace zvmaf {
namespace zvmf {

namespace {

// One entry packet's parts, each allocated to its exact length.
struct IndexEntryBuffers {
  std::unique_ptr<uint8_t[]> part[FileIO::NUM_PARTS];
  FileIO::PacketData data;
};

// Reads one entry packet into `index`; false with the reason on standard error.
bool DeserializeEntry(FileIO::Input& input, const FileIO::PacketHeader& header,
                      TinyIndex& index) {
  if (header.packetDataType != FileIO::PACKET_TYPE_INDEX_ENTRY) {
    ZVMAF_ERROR_PRINTF("Data packet has wrong type. Expected: %d Found: %d\n",
                       static_cast<int>(FileIO::PACKET_TYPE_INDEX_ENTRY),
                       static_cast<int>(header.packetDataType));
    return false;
  }
  // The lengths come from the file and are checked before anything is allocated for them:
  // parts that reach past its end are a broken packet, and an entry's description and
  // offset have sizes of their own.
  const Status fits = input.CheckPacketDataFits(header);
  if (fits != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("Failed to get packet data because: %d\n", static_cast<int>(fits));
    return false;
  }
  if (header.partLength[0] == 0 || header.partLength[0] > static_cast<uint32_t>(INT32_MAX)) {
    ZVMAF_ERROR_PRINTF("Invalid sample description size.\n");
    return false;
  }
  if (header.partLength[1] != 8) {
    ZVMAF_ERROR_PRINTF("Invalid offset size.\n");
    return false;
  }
  IndexEntryBuffers buffers;
  for (int i = 0; i < FileIO::NUM_PARTS; ++i) {
    const size_t length = header.partLength[i];
    if (length == 0) {
      continue;
    }
    buffers.part[i].reset(new (std::nothrow) uint8_t[length]);
    if (!buffers.part[i]) {
      ZVMAF_ERROR_PRINTF("Failed to allocate buffer.\n");
      ZVMAF_ERROR_PRINTF("Failed to intialized packet data.\n");
      return false;
    }
    buffers.data.part[i].data = buffers.part[i].get();
    buffers.data.part[i].capacity = header.partLength[i];
  }
  const Status status = input.GetPacketData(header, &buffers.data);
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("Failed to get packet data because: %d\n", static_cast<int>(status));
    return false;
  }
  media::proto::SampleDesc message;
  if (!message.ParseFromArray(buffers.part[0].get(), static_cast<int>(header.partLength[0]))) {
    ZVMAF_ERROR_PRINTF("Unable to parse sample description buffer.\n");
    return false;
  }
  media::Sample::Desc sampleDesc;
  if (!sampleDesc.Set(message)) {
    ZVMAF_ERROR_PRINTF("Unable to parse sample description protobuf.\n");
    return false;
  }
  index.AddSample(sampleDesc, static_cast<int64_t>(index_io::GetU64LE(buffers.part[1].get())));
  return true;
}

}  // namespace

bool Deserialize(const std::string& path, TinyIndex& index) {
  // A caller that was given no index file gets an answer, not the end of the process.
  if (path.empty()) {
    ZVMAF_ERROR_PRINTF("No Index File Path Given.\n");
    return false;
  }
  FileIO::Input input;
  FileIO::Input::OpenParams params;
  params.filename = path;
  Status status = input.Open(params);
  if (status != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("Opening File Input: %s\n", StatusToCString(status));
    return false;
  }
  FileIO::FileHeader header;
  if (input.ReadHeader(&header) != STATUS_SUCCESS) {
    ZVMAF_ERROR_PRINTF("Failed to read header.\n");
    input.Close();
    return false;
  }
  if (header.fileType != FileIO::FILE_TYPE_INDEX) {
    ZVMAF_ERROR_PRINTF("Invalid file type. Expected %d. Received %d\n",
                       static_cast<int>(FileIO::FILE_TYPE_INDEX), static_cast<int>(header.fileType));
    input.Close();
    return false;
  }
  bool loaded = true;
  for (;;) {
    FileIO::PacketHeader packet;
    status = input.GetPacketHeader(&packet);
    if (status == STATUS_EOS) {
      break;
    }
    if (status != STATUS_SUCCESS) {
      ZVMAF_ERROR_PRINTF("Failed to get packet header because: %d\n", static_cast<int>(status));
      loaded = false;
      break;
    }
    if (!DeserializeEntry(input, packet, index)) {
      loaded = false;
      break;
    }
  }
  input.Close();
  return loaded;
}

namespace index_io {

int64_t LastWriteSeconds(const std::string& path) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) {
    return 0;
  }
  return static_cast<int64_t>(info.st_mtime);
}

int64_t StreamSize(std::FILE* file) {
  struct stat info {};
  if (file == nullptr || ::fstat(::fileno(file), &info) != 0) {
    return -1;
  }
  return static_cast<int64_t>(info.st_size);
}

void DiscardSideFile(std::FILE* file, const std::string& tempPath) {
  if (file != nullptr) {
    std::fclose(file);
  }
  std::remove(tempPath.c_str());
}

int CommitSideFile(std::FILE* file, bool writesSucceeded, const std::string& tempPath,
                   const std::string& path, const char* what) {
  // The old side file is replaced only by a complete new one: a write, flush or close that
  // failed (a full disk shows only at the flush) keeps it.
  bool ok = writesSucceeded;
  int error = ok ? 0 : errno;
  if (std::fflush(file) != 0 || std::ferror(file) != 0) {
    if (ok) error = errno;
    ok = false;
  }
  if (std::fclose(file) != 0) {
    if (ok) error = errno;
    ok = false;
  }
  if (!ok) {
    ZVMAF_ERROR_PRINTF("Writing %s '%s'.\n%s\n", what, tempPath.c_str(), std::strerror(error));
    std::remove(tempPath.c_str());
    return STATUS_IO_ERROR;
  }
  if (std::rename(tempPath.c_str(), path.c_str()) != 0) {
    ZVMAF_ERROR_PRINTF("Replacing %s '%s'.\n%s\n", what, path.c_str(), std::strerror(errno));
    std::remove(tempPath.c_str());
    return STATUS_IO_ERROR;
  }
  return STATUS_SUCCESS;
}

}  // namespace index_io
}  // namespace zvmf
}  // namespace zvmaf

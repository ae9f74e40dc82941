// pmfecrxlib: the receive side of Pro-MPEG column and row FEC for an MPEG-TS stream in RTP.
// The caller hands in every datagram of the media, column FEC and row FEC sockets; the library
// keeps the media packets in sequence-number order, rebuilds a lost one by XOR when an FEC
// packet protects exactly one missing packet, and hands whole RTP packets back, one FEC matrix
// at a time. Until the first column FEC packet (and again after it gives up on FEC) media
// packets pass straight through.
//
// Plain procedural code: plain records, functions answering 1 for success and 0 for failure,
// all packet memory allocated when a handle is made, messages on standard output. A handle is
// used by one thread at a time.
#pragma once

#include <cstdint>

namespace pmfecrxlib {

// Records per handle, bytes per record, and the longest media packet a recovery works with.
constexpr int32_t kPoolSize = 1240;
constexpr int32_t kPacketBufferSize = 1344;
constexpr int32_t kRecoveryLimit = 1328;
constexpr int32_t kMaxColumns = 20;
constexpr int32_t kMaxMatrixSize = 100;
constexpr int32_t kMaxIOVectors = 100;
// What a FecDataExchange must declare as its size.
constexpr int32_t kDataExchangeSize = 1616;

// The socket a datagram came from.
constexpr int32_t kPortMedia = 0;
constexpr int32_t kPortColumnFec = 1;
constexpr int32_t kPortRowFec = 2;

// A packet record's kind.
constexpr int32_t kKindFree = -1;
constexpr int32_t kKindMedia = 0;
constexpr int32_t kKindColumnFec = 1;
constexpr int32_t kKindRowFec = 2;

struct FecPktList;

struct FecPkt {
  FecPkt* next;
  FecPkt* prev;
  FecPktList* list;
  int32_t kind;
  int32_t sn;
  uint8_t data[kPacketBufferSize];
  int32_t length;
  FecPkt* colLink;
  FecPkt* rowLink;
  int32_t snBase;
  int32_t offset;
  int32_t na;
  int32_t lastSn;
  int32_t pending;
  int32_t missingSn;
  int32_t groupStart;
  // Media: 1 when the library rebuilt it, until the packet itself comes late and takes its
  // place.
  int32_t rebuilt;
};

struct FecPktList {
  uint32_t tag;
  uint32_t count;
  FecPkt* first;
  FecPkt* last;
};

// The two leading values are not read; rowFecEnabled non-zero accepts row FEC packets.
struct FecConfig {
  int32_t headerSize;
  int32_t packetSize;
  int32_t rowFecEnabled;
};

struct IOVector {
  const uint8_t* data;
  int64_t length;
};

// The per-datagram record the caller owns and reuses. Output vectors point into the
// library's records and stay valid until the next call on the same handle.
struct FecDataExchange {
  int32_t size;
  int32_t count;
  IOVector vectors[kMaxIOVectors];
  int32_t portKind;
  int32_t aligned;
};

struct FecRxStats {
  int32_t numColumns;
  int32_t numRows;
  int32_t rowFec;
  int32_t blockAligned;
  int32_t mediaPkts;
  int32_t colFecPkts;
  int32_t rowFecPkts;
  int32_t droppedPkts;
  int32_t recoveredPkts;
  int32_t lostPkts;
  int32_t droppedRowFecPkts;
  int32_t droppedColFecPkts;
};

struct FecHandle {
  int32_t instance;
  int32_t rowFecEnabled;
  uint16_t maxSeq;
  int32_t cycles;
  int32_t baseSeq;
  int32_t badSeq;
  int32_t probation;
  int32_t received;
  int32_t numColumns;
  int32_t numRows;
  int32_t blockAligned;
  int32_t colStep;
  int32_t matrixSize;
  int32_t colFecSeen;
  int32_t rowFecActive;
  int32_t fecIdleCount;
  int32_t rowIdleCount;
  int32_t unsynced;
  int32_t resyncPending;
  int32_t dimsKnown;
  uint16_t baseFirst;
  int32_t wrapPendingSn;
  int32_t wrapShift;
  int32_t mediaWrap;
  int32_t colWrap;
  int32_t rowWrap;
  FecPktList freeList;
  FecPktList mediaList;
  FecPktList colList;
  FecPktList rowList;
  int32_t eogDetected;
  int32_t recovPending;
  int32_t lastOutSn;
  int32_t mediaLimit;
  int32_t colLimit;
  int32_t rowMinimum;
  int32_t colMinimum;
  int32_t lateFecCount;
  int32_t releaseMode;
  FecRxStats stats;
  int32_t poolEmptyCount;
  int32_t eog;
  int32_t baseFirstMisses;
  int32_t resets;
  int32_t cleanups;
  // The latest column and row FEC SNs received, -1 none: the gaps counted in the statistics
  // are those between packets as they arrive, whether or not the one before is still buffered.
  int32_t lastColFecSn;
  int32_t lastRowFecSn;
};

// Process-wide start and end; FecLibInit always answers 1.
int32_t FecLibInit();
void FecLibShutdown();

// `holder` is the caller's record whose first field is the handle pointer; `config` may be
// null (row FEC accepted).
int32_t CreateFecHandle(const FecConfig* config, FecHandle** holder);
// Frees the handle's records and the handle; the holder's pointer is left as it was.
void DestroyFecHandle(FecHandle** holder);
// 1: forward the record's `count` vectors; 0: forward nothing.
int32_t ProcessData(FecHandle* handle, FecDataExchange* exchange);
// The media and FEC packets the handle holds.
int32_t HeldPacketCount(const FecHandle* handle);
// For a sender that has gone quiet: hands out the media packets the handle holds, in order
// (a gap between them counted lost), as many as the exchange's vectors take; once none is
// held it forgets the FEC packets and the FEC scheme, so that what comes next passes straight
// through until a column FEC packet aligns a matrix again (the figures keep the scheme last
// seen). 1 when it forwarded packets (call again), 0 when none was left.
int32_t ReleaseHeld(FecHandle* handle, FecDataExchange* exchange);
// For a new sender: forgets the sequence, the FEC scheme and whatever is still held (release
// it first), so that the next media packet starts a sequence whatever its SN.
void StartNewSequence(FecHandle* handle);
// Copies the twelve values; a non-zero `reset` then zeroes the eight counters.
int32_t GetFecStats(FecHandle* handle, FecRxStats* stats, int32_t reset);
int32_t ResetFecStats(FecHandle* handle);

// Debug output.
void PrintLists(const FecHandle* handle);
void DumpBytes(const uint8_t* bytes, int32_t size, int32_t asBinary);

}  // namespace pmfecrxlib

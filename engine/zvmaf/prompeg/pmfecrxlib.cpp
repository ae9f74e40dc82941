// The Pro-MPEG FEC receiver: packet pool and lists, packet classification, the media and FEC
// paths of ProcessData, recovery and release.
#include "zvmaf/prompeg/pmfecrxlib.h"

#include <pthread.h>
#include <sys/time.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "zvmaf/common/zvmaf_clock.h"
#include "zvmaf/common/zvmaf_log_limit.h"

namespace pmfecrxlib {
namespace {

constexpr uint32_t kListTag = ('F' << 24) | ('L' << 16) | ('S' << 8) | 'T';
// Lies above the largest 16-bit sequence number, 65535, so a dump that prints it for a missing
// packet or an empty list can't be mistaken for one that shows a real SN.
constexpr int32_t kSnNone = 99999;

// Guards gLibRefCount and gLibLogOpen, which FecLibInit and FecLibShutdown change together.
// Handles have no lock here: calls on the same handle must not overlap.
pthread_mutex_t gLibMutex = PTHREAD_MUTEX_INITIALIZER;
int32_t gLibRefCount = 0;
// Marks the library log "PMFECRXLIB" as open; nothing else reads it.
int32_t gLibLogOpen = 0;
// Gives each handle the number its messages carry. A failed CreateFecHandle gives its number back;
// DestroyFecHandle doesn't, so it is not a count of live handles.
std::atomic<int32_t> gInstanceCount{0};

// ---- messages ---------------------------------------------------------------------------------

void PrintPrefix() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  struct tm local;
  time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  std::printf("%02d:%02d:%02d.%03ld PMFECLIB: ", local.tm_hour, local.tm_min, local.tm_sec,
              static_cast<long>(now.tv_usec / 1000));
}

// A sender decides how often most of the library's messages would come (a bad packet, a
// scheme that does not fit, a failed recovery): each statement writes within its budget.
::zvmaf::LogBudgets& MessageBudgets() {
  // Never destroyed: a receive thread may still write while the process exits.
  static ::zvmaf::LogBudgets* const budgets = new ::zvmaf::LogBudgets();
  return *budgets;
}

// The attribute has the compiler check the arguments against the format at each Msg call, which a
// plain variadic function would not get.
void MsgAt(int line, const char* format, ...) __attribute__((format(printf, 2, 3)));
void MsgAt(int line, const char* format, ...) {
  // The budget is looked up by file and line, so one noisy statement can use up its own turns
  // without silencing the others. When a turn comes after some were withheld, the note about them
  // is printed first.
  const ::zvmaf::LogLimit::Turn turn =
      MessageBudgets().Take(__FILE__, line, ::zvmaf::Clock::Steady()->NowMS());
  if (!turn.write) return;
  if (turn.leftOut != 0) {
    PrintPrefix();
    std::printf("%s.\n", ::zvmaf::LogLimit::LeftOutNote(turn).c_str());
  }
  PrintPrefix();
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

// A macro, because __LINE__ must expand at the calling statement: inside a function it would give
// the same line, and so one shared budget, for every message.
#define Msg(...) MsgAt(__LINE__, __VA_ARGS__)

int32_t InstanceOf(const FecHandle* h) { return h != nullptr ? h->instance : -1; }

// ---- sequence numbers ------------------------------------------------------------------------

int32_t SnDiff(int32_t a, int32_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a - b)); }
// SNs are compared by the sign of their 16-bit difference, so order survives the wrap: SnDiff(2,
// 65534) is 4, and 2 counts as after 65534. This holds only for SNs less than 32768 apart; a plain
// `<` would put 2 first. Arguments may run past 65535, since SnDiff cuts the difference to 16
// bits.
bool SnAfter(int32_t a, int32_t b) { return SnDiff(a, b) > 0; }
bool SnBefore(int32_t a, int32_t b) { return SnDiff(a, b) < 0; }
bool SnAtOrAfter(int32_t a, int32_t b) { return SnDiff(a, b) >= 0; }
int32_t Mod16(int32_t a) { return a & 0xFFFF; }
// The non-negative remainder; 0 for a modulus that is not positive.
int32_t Mod(int32_t a, int32_t m) {
  if (m <= 0) return 0;
  const int32_t r = a % m;
  return r < 0 ? r + m : r;
}
// False for a modulus that is zero or negative, so a scheme whose sizes are still 0 or -1 has no
// grid points. A negative difference works too: IsMultiple(-100, 50) is true.
bool IsMultiple(int32_t a, int32_t m) { return m > 0 && Mod(a, m) == 0; }

int32_t ReadU16(const uint8_t* p) { return (p[0] << 8) | p[1]; }

// ---- lists -----------------------------------------------------------------------------------

void InitList(FecPktList* list) {
  list->tag = kListTag;
  list->count = 0;
  list->first = nullptr;
  list->last = nullptr;
}

// Does nothing for a packet on no list. Append and InsertBefore don't take a packet off its old
// list, so this has to come first when one moves.
void Unlink(FecPkt* p) {
  FecPktList* list = p->list;
  if (list == nullptr) return;
  if (p->prev != nullptr) p->prev->next = p->next; else list->first = p->next;
  if (p->next != nullptr) p->next->prev = p->prev; else list->last = p->prev;
  p->next = nullptr;
  p->prev = nullptr;
  p->list = nullptr;
  list->count--;
}

void Append(FecPktList* list, FecPkt* p) {
  p->list = list;
  p->next = nullptr;
  p->prev = list->last;
  if (list->last != nullptr) list->last->next = p; else list->first = p;
  list->last = p;
  list->count++;
}

void InsertBefore(FecPktList* list, FecPkt* before, FecPkt* p) {
  p->list = list;
  p->next = before;
  p->prev = before->prev;
  if (before->prev != nullptr) before->prev->next = p; else list->first = p;
  before->prev = p;
  list->count++;
}

FecPkt* TakeFirst(FecPktList* list) {
  FecPkt* p = list->first;
  if (p != nullptr) Unlink(p);
  return p;
}

// Resets the record's fields but neither unlinks it nor clears its data. -1 stands for "no SN", as
// 0 is a valid one. Since the links are simply overwritten, a record still on a list would break
// that list.
void InitPkt(FecPkt* p) {
  p->next = nullptr;
  p->prev = nullptr;
  p->list = nullptr;
  p->kind = kKindFree;
  p->sn = -1;
  p->length = 0;
  p->colLink = nullptr;
  p->rowLink = nullptr;
  p->snBase = -1;
  p->offset = -1;
  p->na = -1;
  p->lastSn = -1;
  p->pending = 0;
  p->missingSn = -1;
  p->groupStart = 0;
  p->rebuilt = 0;
}

// The packet must already be off its list: InitPkt forgets the neighbours without mending them.
// The record goes to the tail of the free list while GetNewPkt takes from the head, so its bytes
// stay in place until the records ahead of it have been used. The vectors that HandOut fills rely
// on this.
void ReleasePkt(FecHandle* h, FecPkt* p) {
  if (p == nullptr) {
    Msg("pmfecrxlib[%d]: Failed to release packet: Invalid packet\n", InstanceOf(h));
    return;
  }
  InitPkt(p);
  Append(&h->freeList, p);
}

FecPkt* GetNewPkt(FecHandle* h) { return TakeFirst(&h->freeList); }

// Stops at 0, so a member counted a second time, or a figure reset in between, can't drive a count
// below zero.
void Decrement(int32_t* value) {
  if (*value > 0) (*value)--;
}

// ---- scheme state ----------------------------------------------------------------------------

void DumpState(FecHandle* h, const char* label, const FecPkt* p, int32_t level);
void MarkGroupStarts(FecHandle* h, bool withColumns);

// What both resets forget of the matrix grid and the release rules.
void ForgetMatrix(FecHandle* h) {
  h->resets++;
  h->baseFirst = 0;
  h->numRows = -1;
  h->colStep = -1;
  h->matrixSize = -1;
  h->wrapShift = -1;
  h->blockAligned = 0;
  h->colFecSeen = 0;
  h->fecIdleCount = 0;
  h->rowIdleCount = 0;
  h->dimsKnown = 0;
  h->eog = 0;
  h->baseFirstMisses = 0;
  h->lateFecCount = 0;
  h->mediaLimit = 0;
  h->colLimit = 0;
  h->rowMinimum = 0;
  h->colMinimum = 0;
  // The handle stays unaligned until Align sees a column packet that begins a matrix.
  // resyncPending makes both packet paths recompute the media's group marks until a FEC packet's
  // release step clears it. lastOutSn is left alone here, so a reset by itself doesn't let packets
  // behind the output back in.
  h->unsynced = 1;
  h->resyncPending = 1;
  h->stats.numRows = 0;
  h->stats.blockAligned = 0;
}

// Forgets the FEC scheme and keeps the buffers.
void ResetScheme(FecHandle* h) {
  ForgetMatrix(h);
  h->numColumns = -1;
  h->rowFecActive = 0;
  h->stats.numColumns = 0;
  h->stats.rowFec = 0;
}

int32_t* WrapFlagOf(FecHandle* h, int32_t kind) {
  switch (kind) {
    case kKindMedia: return &h->mediaWrap;
    case kKindColumnFec: return &h->colWrap;
    case kKindRowFec: return &h->rowWrap;
    default: return nullptr;
  }
}

// Unlinks and recycles a packet, and moves the matrix grid across the SN wrap on the way. The kind
// and SN are needed for that, so ReleasePkt, which erases them, comes last.
void RemovePktFromList(FecHandle* h, FecPkt* p) {
  if (p == nullptr) {
    Msg("pmfecrxlib[%d]: Failed to remove packet from list: Invalid packet.\n", InstanceOf(h));
    return;
  }
  Unlink(p);
  // The last SN before the wrap is leaving, so that stream is no longer waiting for its wrap.
  if (p->sn == 65535) {
    int32_t* flag = WrapFlagOf(h, p->kind);
    if (flag != nullptr) *flag = 0;
  } else if (h->wrapPendingSn != -1) {
    // The grid's remainder changes at 65536 unless the matrix size divides it. With 100 packets
    // per matrix and baseFirst 0, the last start before the wrap is 65500 and the next is 65600,
    // which is SN 64; wrapShift is 64, so b is 64. The base moves when SN 63 leaves, or a media
    // packet at or past 64 if 63 was lost. Moved sooner, it would misplace the matrix still
    // waiting.
    const int32_t b = Mod(h->baseFirst + h->wrapShift, h->matrixSize);
    if (p->sn == Mod16(b - 1) || (p->kind == kKindMedia && SnAtOrAfter(p->sn, b))) {
      h->baseFirst = static_cast<uint16_t>(b);
      MarkGroupStarts(h, true);
      h->wrapPendingSn = -1;
    }
  }
  ReleasePkt(h, p);
}

// Drops what is buffered, counting the media as both lost and dropped. With lastOutSn back at -1
// the next packet has no predecessor to count a gap from or to be judged late against. A caller
// working on a packet that is already on a list must not use it afterwards.
void FlushLists(FecHandle* h) {
  h->stats.lostPkts += static_cast<int32_t>(h->mediaList.count);
  h->stats.droppedPkts += static_cast<int32_t>(h->mediaList.count);
  FecPktList* lists[3] = {&h->mediaList, &h->colList, &h->rowList};
  for (FecPktList* list : lists) {
    if (list == &h->rowList && !h->rowFecEnabled) continue;
    while (list->first != nullptr) RemovePktFromList(h, list->first);
  }
  h->cleanups++;
  h->recovPending = 0;
  h->lastOutSn = -1;
}

// Inserts in SN order; refuses a duplicate SN.
int32_t AddPktToList(FecHandle* h, FecPktList* list, FecPkt* p) {
  // On 0 the packet is on no list and still belongs to the caller, which has to release it or let
  // its record leak out of the pool.
  if (list == nullptr) {
    Msg("pmfecrxlib[%d]: Failed to add packet to list. Invalid list.\n", InstanceOf(h));
    return 0;
  }
  if (p == nullptr) {
    Msg("pmfecrxlib[%d]: Failed to add packet to list. Invalid packet.\n", InstanceOf(h));
    return 0;
  }
  if (p->sn < 0) {
    Msg("pmfecrxlib[%d]: Failed to add packet to list. Invalid packet (SN < 0).\n", InstanceOf(h));
    return 0;
  }
  if (list->first == nullptr) {
    Append(list, p);
    return 1;
  }
  // The usual case, a packet in order, costs no walk. The list must span less than half the SN
  // range, or the wrapped comparison no longer gives one order.
  if (SnAfter(p->sn, list->last->sn)) {
    Append(list, p);
    return 1;
  }
  if (p->sn == list->last->sn || p->sn == list->first->sn) return 0;
  for (FecPkt* cur = list->first; cur != nullptr; cur = cur->next) {
    if (p->sn == cur->sn) return 0;
    if (SnBefore(p->sn, cur->sn)) {
      InsertBefore(list, cur, p);
      return 1;
    }
  }
  return 0;
}

// Marks the packets that begin a matrix on the current grid. Column packets are redone only when
// the base has moved past the wrap, and then those with a base below 300 can be marked while the
// rest are cleared.
void MarkGroupStarts(FecHandle* h, bool withColumns) {
  if (!h->dimsKnown || h->unsynced) return;
  for (FecPkt* q = h->mediaList.first; q != nullptr; q = q->next) {
    q->groupStart = IsMultiple(q->sn - h->baseFirst, h->matrixSize) ? 1 : 0;
  }
  if (!withColumns) return;
  for (FecPkt* c = h->colList.first; c != nullptr; c = c->next) {
    c->groupStart = (c->snBase < 300 && IsMultiple(c->snBase - h->baseFirst, h->matrixSize)) ? 1 : 0;
  }
}

void RecomputeMediaGroupStarts(FecHandle* h) {
  for (FecPkt* q = h->mediaList.first; q != nullptr; q = q->next) {
    q->groupStart = IsMultiple(q->sn - h->baseFirst, h->matrixSize) ? 1 : 0;
  }
}

// Not a pure query: for media it may also set wrapPendingSn, which arms the grid move in
// RemovePktFromList. A column packet has to be in colList already, because the test compares it
// with its predecessor there.
int32_t IsGroupStart(FecHandle* h, FecPkt* p) {
  if (!h->dimsKnown) return 0;
  const int32_t m = h->matrixSize;
  const int32_t l = h->numColumns;
  if (p->kind == kKindMedia) {
    if (h->unsynced) return 0;
    if (IsMultiple(p->sn - h->baseFirst, m)) {
      // Once linked both ways, the packet must be the first member of its column and of its row;
      // otherwise the grid point is not a matrix corner.
      if (p->colLink != nullptr && p->rowLink != nullptr &&
          (p->sn != p->colLink->snBase || p->sn != p->rowLink->snBase)) {
        return 0;
      }
      // This matrix reaches the wrap, so the grid has to move after it. With a matrix of 100, a
      // start at 65400 gives 65500 and is left alone, while 65500 gives 65600 and is noted.
      if (p->sn + m > 65534 && h->wrapPendingSn == -1) h->wrapPendingSn = p->sn;
      return 1;
    }
    if (p->sn + m > 65534 && h->wrapPendingSn == -1) {
      // The start itself may have been lost, so a later packet of the last matrix notes it
      // instead. With baseFirst 0, a matrix of 100 and a wrapShift of 64, e is 64 + 65536 - 100 =
      // 65500, the same SN the start would have noted.
      const int32_t e = Mod16(Mod(h->baseFirst + h->wrapShift, m) + 65536 - m);
      if (SnAfter(p->sn, e)) h->wrapPendingSn = e;
    }
    return 0;
  }
  if (p->kind == kKindColumnFec && h->rowFecActive && !h->blockAligned) {
    if (h->rowList.count <= 1) return 0;
    // With staggered columns a matrix begins where a column and a row share their first member,
    // its top left corner. The list is in order, so the walk stops at the first row that begins
    // after the column.
    for (FecPkt* r = h->rowList.first; r != nullptr && !SnBefore(p->snBase, r->snBase); r = r->next) {
      if (r->snBase == p->snBase) return 1;
    }
    return 0;
  }
  if (p->kind == kKindColumnFec) {
    const FecPkt* prev = p->list == &h->colList ? p->prev : nullptr;
    if (h->colList.count <= 2 || prev == nullptr || SnDiff(p->sn, prev->sn) > 1) return 0;
    const int32_t d = SnDiff(p->snBase, prev->snBase);
    // Block-aligned columns begin at neighbouring SNs, so a larger step means the next matrix.
    // With 5 columns and 10 rows the bases run 0 to 4 and then 50, a step of 46.
    if (h->blockAligned) return d > 1 ? 1 : 0;
    if (l < h->numRows) return d > l + 1 ? 1 : 0;
    return d == Mod(l, h->numRows) + 1 ? 1 : 0;
  }
  return 0;
}

// Called with the media and column lists non-empty.
int32_t IsGroupComplete(FecHandle* h) {
  // Tells whether the FEC for the first buffered matrix has arrived. Staggered columns begin L + 1
  // apart, so the last one begins at (L - 1)(L + 1) = L * L - 1 past the first: 24 for 5 columns.
  // Of the rows, the last must reach the matrix end: with 5 by 10 from SN 100, a row based at 145
  // gives 150 and is enough.
  const int32_t first = h->mediaList.first->sn;
  const int32_t c = h->colList.last->snBase;
  const int32_t l = h->numColumns;
  if (!h->blockAligned && SnBefore(c, first + l * l - 1)) return 0;
  if (!h->rowFecActive) return 1;
  if (h->rowList.first == nullptr) return 0;
  return SnAtOrAfter(h->rowList.last->snBase + l, first + h->matrixSize) ? 1 : 0;
}

// Finds how far the bases of neighbouring columns lie apart: 1 when the matrix is block-aligned, L
// + 1 when its columns are staggered. Alignment, the end-of-group test and the FEC discard all
// work from colStep.
void DetectColumnLayout(FecHandle* h, FecPkt* p) {
  const int32_t l = h->numColumns;
  if (!h->unsynced) {
    FecPkt* prev = p->prev;
    // Only a pair of neighbours within one matrix tells the step. A group start is measured
    // against the previous matrix, and a lost column packet would make the step look larger.
    if (p->groupStart != 0 || h->colList.count < 2 || prev == nullptr || Mod16(p->sn - prev->sn) != 1) return;
    int32_t d = SnDiff(p->snBase, prev->snBase);
    if (d < 0) d += 65536;
    h->colStep = d;
    if (d >= 2 && d <= l + 1) {
      h->colStep = l + 1;
    } else if (h->blockAligned || h->mediaWrap) {
      h->colStep = 1;
    }
    return;
  }
  if (h->colList.count <= 2) return;
  // While unaligned, one difference may be the jump between two matrices, so two of the same sort
  // in a row decide, read from the newest back. With 5 columns, bases 100, 106, 112 make it
  // staggered with a step of 6, while 100, 101, 102 make it block-aligned.
  enum { kNone, kJump, kUnit } state = kNone;
  for (FecPkt* cur = p; cur != nullptr && cur->prev != nullptr; cur = cur->prev) {
    const int32_t d = SnDiff(cur->snBase, cur->prev->snBase);
    const bool jump = d < 0 || d > 1;
    switch (state) {
      case kNone: state = jump ? kJump : (d == 1 ? kUnit : kNone); break;
      case kJump:
        if (jump) {
          h->blockAligned = 0;
          h->stats.blockAligned = 0;
          h->colStep = l + 1;
          return;
        }
        if (d == 1) state = kNone;
        break;
      case kUnit:
        if (d == 1) {
          h->blockAligned = 1;
          h->stats.blockAligned = 1;
          h->colStep = 1;
          return;
        }
        if (jump) state = kNone;
        break;
    }
  }
}

FecPkt** LinkOf(FecPkt* q, int32_t kind) { return kind == kKindColumnFec ? &q->colLink : &q->rowLink; }

// Links a media packet to the FEC packet of this list that protects it and lowers that packet's
// count of missing members. Returns 0 if none does, as when its FEC packet hasn't come yet;
// MemberWalk then makes the link from the other side.
int32_t AttachToFec(FecHandle* h, FecPktList* list, FecPkt* q) {
  if (list->first != nullptr && SnAfter(q->sn, list->last->lastSn)) return 0;
  const int32_t l = h->numColumns;
  for (FecPkt* f = list->first; f != nullptr; f = f->next) {
    if (!SnAtOrAfter(q->sn, f->snBase) || SnAfter(q->sn, f->lastSn)) continue;
    // For a column based at 100 with 5 columns and 4 rows, SN 110 is 10 away: 10 % 5 is 0 and 10 /
    // 5 is 2, below 4, so it is a member; 111 is not. A packet already linked in this direction is
    // passed over, which keeps it from being counted twice.
    const int32_t k = Mod16(q->sn - f->snBase);
    bool member;
    if (f->kind == kKindColumnFec) {
      member = q->colLink == nullptr && l > 0 && k % l == 0 && k / l < h->numRows;
    } else {
      member = q->rowLink == nullptr && k < l;
    }
    if (!member) continue;
    *LinkOf(q, f->kind) = f;
    if (q->length != 0) {
      Decrement(&f->pending);
      if (q->sn == f->missingSn) f->missingSn = -1;
    }
    return 1;
  }
  return 0;
}

// ---- classification --------------------------------------------------------------------------

int32_t WireKind(const FecPkt* p) {
  // Media and FEC are told apart by the bytes alone: the payload type, the zero bytes and the
  // direction byte must all fit. A packet with payload type 96 that lacks this shape comes out as
  // media and is dropped by the payload type check in ProcessData.
  const uint8_t* d = p->data;
  // An FEC header ends at byte 28: anything shorter is not FEC-shaped.
  if (p->length >= 28 && (d[1] & 0x7F) == 96 && d[17] == 0 && d[18] == 0 && d[19] == 0 &&
      (d[24] == 0x00 || d[24] == 0x40)) {
    return d[24] == 0x40 ? kKindRowFec : kKindColumnFec;
  }
  return kKindMedia;
}

// Needs offset and na to be set. lastSn is the last protected SN: a column based at 100 with
// offset 5 and 4 members ends at 100 + 5 * 3 = 115. It may wrap, so compare it with the Sn
// functions.
void SetFecFields(FecPkt* p, int32_t pending) {
  p->snBase = ReadU16(p->data + 12);
  p->pending = pending;
  p->lastSn = Mod16(p->snBase + p->offset * (p->na - 1));
}

// The first FEC packet near the end of the range raises its own stream's flag; another one while
// that flag is up also raises mediaWrap, as a media SN above 65499 does by itself.
void NoteFecWrap(FecHandle* h, const FecPkt* p, int32_t* streamFlag) {
  if (p->sn > 65499) {
    if (*streamFlag) h->mediaWrap = 1; else *streamFlag = 1;
  }
}

// A row FEC packet with another member count: L from it, the rest forgotten.
void RowReset(FecHandle* h, int32_t na) {
  // Keeps rowFecActive, unlike ResetScheme. A row packet tells L but not the number of rows, so
  // dimsKnown stays 0 until a column packet brings both.
  ForgetMatrix(h);
  h->numColumns = na;
  h->stats.numColumns = na;
}

// Reads the packet's kind, SN and FEC fields, and changes the handle's scheme when a FEC packet
// carries other dimensions. It runs before the packet is on any list, so the flush in here can't
// take the packet itself. On 0 the caller still owns the record.
int32_t ClassifyPkt(FecHandle* h, FecPkt* p, int32_t portKind) {
  if (h == nullptr) {
    Msg("pmfecrxlib[%d]: Invalid FEC handle\n", -1);
    return 0;
  }
  if (p == nullptr) {
    Msg("pmfecrxlib[%d]: Invalid packet\n", h->instance);
    return 0;
  }
  if (p->length == 0) {
    Msg("pmfecrxlib[%d]: Packet buffer empty\n", h->instance);
    return 0;
  }
  p->kind = WireKind(p);
  if (p->kind != portKind) {
    Msg("pmfecrxlib[%d]: Bad packet type. nPktType: %d - isFEC: %d\n", h->instance, portKind, p->kind);
    return 0;
  }
  p->sn = ReadU16(p->data + 2);
  if (p->kind == kKindMedia) {
    if (p->sn > 65499) h->mediaWrap = 1;
    return 1;
  }
  p->offset = p->data[25];
  p->na = p->data[26];
  if (p->kind == kKindRowFec) {
    // Every row computation steps by the offset and counts L = NA members.
    if (p->na == 0 || p->offset == 0) {
      Msg("pmfecrxlib[%d]: Bad FEC scheme dimensions. Can't proceed with FEC protection.\n", h->instance);
      return 0;
    }
    if (h->rowFecEnabled && p->na != h->numColumns) RowReset(h, p->na);
    if (h->rowFecEnabled) {
      h->rowFecActive = 1;
      h->stats.rowFec = 1;
    }
    SetFecFields(p, h->numColumns);
    NoteFecWrap(h, p, &h->rowWrap);
    return 1;
  }
  // A matrix of 0 rows, or the initial 0 x 0 one, would divide by zero further on.
  const bool unchanged = p->na == h->numRows && p->offset == h->numColumns;
  if (p->na == 0 || (unchanged && p->offset == 0)) {
    Msg("pmfecrxlib[%d]: Bad FEC scheme dimensions. Can't proceed with FEC protection.\n", h->instance);
    return 0;
  }
  if (!unchanged) {
    // The buffered packets were linked and grouped by the old dimensions and would be matched to
    // the wrong members under the new ones. A handle that isn't aligned keeps its buffer.
    if (!h->unsynced) {
      ResetScheme(h);
      FlushLists(h);
    }
    const int32_t minColumns = h->rowFecActive == 1 ? 4 : 1;
    // Checked before anything is stored, as numColumns and matrixSize are divisors further on. A
    // lower bound of at least 1, with the zero row count refused above, keeps the product
    // positive.
    if (p->offset > kMaxColumns || p->offset < minColumns || p->offset * p->na > kMaxMatrixSize) {
      ResetScheme(h);
      Msg("pmfecrxlib[%d]: Bad FEC scheme dimensions. Can't proceed with FEC protection.\n", h->instance);
      return 0;
    }
    h->numColumns = p->offset;
    h->numRows = p->na;
    h->stats.numColumns = p->offset;
    h->stats.numRows = p->na;
    h->resyncPending = 1;
    h->dimsKnown = 1;
    h->matrixSize = h->numColumns * h->numRows;
    // How far the grid shifts at the wrap. For a matrix of 100: 65535 / 100 + 1 is 656, and 65600
    // - 65536 is 64, the SN where a grid with base 0 goes on after the wrap.
    h->wrapShift = h->matrixSize * (65535 / h->matrixSize + 1) - 65536;
  }
  SetFecFields(p, p->na);
  NoteFecWrap(h, p, &h->colWrap);
  return 1;
}

// ---- recovery --------------------------------------------------------------------------------

// dst ^= src over `size` bytes: 16-byte blocks, then one 8-byte block, then single bytes.
void XorBytes(uint8_t* dst, const uint8_t* src, int32_t size) {
  // The words are copied in and out with memcpy because the payload offsets need not be aligned
  // for 64-bit access.
  int32_t i = 0;
  for (; i + 16 <= size; i += 16) {
    uint64_t a[2], b[2];
    std::memcpy(a, dst + i, 16);
    std::memcpy(b, src + i, 16);
    a[0] ^= b[0];
    a[1] ^= b[1];
    std::memcpy(dst + i, a, 16);
  }
  if (i + 8 <= size) {
    uint64_t a, b;
    std::memcpy(&a, dst + i, 8);
    std::memcpy(&b, src + i, 8);
    a ^= b;
    std::memcpy(dst + i, &a, 8);
    i += 8;
  }
  for (; i < size; ++i) dst[i] ^= src[i];
}

// Rebuilds the one missing member of F into dst: it finds the missing SN, XORs the members that
// are present, then folds in the FEC packet's own recovery fields. It returns 0 without touching
// the lists, so the caller keeps dst. The members must be linked to F first, as only linked ones
// are used.
int32_t RecoverPkt(FecHandle* h, FecPkt* f, FecPkt* dst) {
  if (dst == nullptr) {
    Msg("pmfecrxlib[%d]: Invalid recovery packet.\n", h->instance);
    return 0;
  }
  const FecPkt* lastMedia = h->mediaList.last;
  // Until media at or past the last member has come, a missing member may just be on its way;
  // rebuilding it now would count a loss that didn't happen.
  if (lastMedia == nullptr || lastMedia->sn == -1 || SnBefore(lastMedia->sn, f->lastSn)) return 0;

  int32_t missing = -1;
  if (f->missingSn != -1) {
    missing = f->missingSn;
  } else {
    // No missing SN was noted, so the walk looks for it, with g as the next member expected. For a
    // column based at 100 with offset 5 and media 100 to 104 followed by 106: 100 sets g to 105,
    // and 106 lies after it, so 105 is missing. Had 100 itself been absent, g would still be -1
    // and the base would be the missing one.
    int32_t g = -1;
    FecPkt* q = h->mediaList.first;
    for (; q != nullptr; q = q->next) {
      if (SnBefore(q->sn, f->snBase)) continue;
      if (q->sn == f->snBase) {
        g = Mod16(f->snBase + f->offset);
      } else if (g == -1) {
        missing = f->snBase;
        f->missingSn = missing;
        break;
      } else if (SnAfter(q->sn, g)) {
        missing = g;
        f->missingSn = g;
        break;
      } else if (q->sn == f->lastSn) {
        return 0;
      } else if (SnAfter(q->sn, f->lastSn)) {
        missing = f->lastSn;
        break;
      } else if (q->sn == g) {
        // The member was there after all but not linked, so linking it leaves nothing to rebuild.
        FecPkt** link = LinkOf(q, f->kind);
        if (*link == f) {
          g = Mod16(g + f->offset);
        } else {
          *link = f;
          Decrement(&f->pending);
          return 0;
        }
      }
    }
    if (q == nullptr) return 0;
  }
  // What already left (passed through before FEC began, or handed out) is not rebuilt: it
  // would go out twice.
  if (h->lastOutSn != -1 && !SnAfter(missing, h->lastOutSn)) return 0;
  dst->sn = missing;

  // Bytes that no protected packet covers must XOR as zeros, not as what the record held.
  std::memset(dst->data, 0, sizeof(dst->data));
  int32_t n = 0;
  int32_t current = 0;
  int32_t lengthXor = 0;
  const uint8_t* ssrc = nullptr;
  for (FecPkt* q = h->mediaList.first; q != nullptr; q = q->next) {
    const FecPkt* link = *LinkOf(q, f->kind);
    if (link == nullptr || link->sn != f->sn) continue;
    if (q->length > kRecoveryLimit) {
      Msg("pmfecrxlib[%d]: Packet buffer length (%d) longer than max (%d)\n", h->instance, q->length, kRecoveryLimit);
      return 0;
    }
    // The first member is copied rather than XORed. A longer member later on has its tail copied
    // too: the shorter ones count as zeros there, and XOR with zero is the byte itself.
    if (n == 0) {
      std::memcpy(dst->data, q->data, static_cast<size_t>(q->length));
      current = q->length;
      if (q->length >= 12) ssrc = q->data + 8;
    } else {
      const int32_t common = q->length < current ? q->length : current;
      XorBytes(dst->data, q->data, common);
      if (q->length > current) {
        std::memcpy(dst->data + current, q->data + current, static_cast<size_t>(q->length - current));
        current = q->length;
      }
    }
    // Payload lengths without the 12-byte RTP header are what the FEC packet's length field
    // combines.
    lengthXor ^= (q->length - 12);
    n++;
  }
  // XOR gives back a packet only if exactly one member is absent. With fewer the result would mix
  // several packets; with all of them there is nothing to solve for.
  const int32_t needed = f->kind == kKindColumnFec ? h->numRows : h->numColumns;
  if (n < needed - 1 || n >= needed) {
    if (n < needed - 1) {
      Msg("pmfecrxlib[%d]: !!! BAD RECOVERY - Only used %d packets to recover\n", h->instance, n);
    } else {
      Msg("pmfecrxlib[%d]: !!! BAD RECOVERY - Used more packets than needed (%d) to recover\n", h->instance, n);
    }
    DumpState(h, "-- -- -- BAD RECOV -- -- --", f, 3);
    return 0;
  }
  const uint8_t* fd = f->data;
  dst->data[0] = 0x80;
  // Byte 1 holds the marker and the payload type. The FEC packet carries the type's XOR in byte 16
  // but the marker's in its own header, so the two are joined first.
  dst->data[1] ^= static_cast<uint8_t>((fd[16] & 0x7F) | (fd[1] & 0x80));
  // With payloads of 1316, 188 and a lost 1316, the FEC field is 1316 ^ 188 ^ 1316 = 188 and
  // lengthXor is 1316 ^ 188, so their XOR is 1316. The header is added back below.
  int32_t length = ReadU16(fd + 14) ^ lengthXor;
  if (length > kRecoveryLimit || length < 0) {
    Msg("pmfecrxlib[%d]: !!! !!! !!! ------------------ !!! !!! !!! Recovered packet is too long.. %d (max: %d)\n",
        h->instance, length, kRecoveryLimit);
    return 0;
  }
  XorBytes(dst->data + 4, fd + 20, 4);
  XorBytes(dst->data + 12, fd + 28, f->length - 28);
  // Every protected packet carries the stream's SSRC: the rebuilt one takes it, not their XOR.
  if (ssrc != nullptr) std::memcpy(dst->data + 8, ssrc, 4);
  dst->length = length + 12;
  // The SN isn't protected by the XOR, so it is written from the position found above.
  // IntegrateRecovPkt classifies the packet from these bytes, which is how the SN gets back into
  // the record.
  dst->data[2] = static_cast<uint8_t>(missing >> 8);
  dst->data[3] = static_cast<uint8_t>(missing);
  Decrement(&f->pending);
  return 1;
}

// Takes a rebuilt packet into the media list as if it had arrived, and owns the record from here
// on. The flag `rebuilt` lets the sender's late original replace it in TakeOverRebuilt.
void IntegrateRecovPkt(FecHandle* h, int32_t fecKind, FecPkt* q) {
  ClassifyPkt(h, q, kPortMedia);
  q->rebuilt = 1;
  if (!h->dimsKnown) {
    q->groupStart = 0;
  } else {
    q->groupStart = IsGroupStart(h, q);
    if (h->resyncPending && !h->unsynced) RecomputeMediaGroupStarts(h);
  }
  if (!AddPktToList(h, &h->mediaList, q)) {
    Msg("pmfecrxlib[%d]: !!!! Packet %d not added to any list. Release !!!! !!!!\n", h->instance, q->sn);
    DumpState(h, "-- -- -- NOT ADDED TO ANY LIST!!! (IntegrateRecovPkt)", q, 3);
    ReleasePkt(h, q);
    return;
  }
  if (!h->rowFecActive) return;
  // The FEC packet that rebuilt it has already lowered its own count, so only the other direction
  // is updated. recovPending counts missing members of rows: a rebuild by a row settles one at
  // once, a rebuild by a column only if some row holds the packet.
  if (fecKind == kKindColumnFec) {
    if (AttachToFec(h, &h->rowList, q)) Decrement(&h->recovPending);
  } else if (fecKind == kKindRowFec) {
    AttachToFec(h, &h->colList, q);
    Decrement(&h->recovPending);
  }
}

// Rebuilds in passes that alternate between rows and columns, since each rebuild may leave a
// packet of the other direction one member short. A row with two losses has to wait, but once a
// column restores one of them the next row pass can restore the other. It ends when a pass
// rebuilds nothing or no row member is missing. Only the media list grows meanwhile, so walking
// the FEC list is safe.
void RecoverPending(FecHandle* h, FecPktList* list) {
  FecPktList* current = list;
  for (;;) {
    int32_t rebuilt = 0;
    for (FecPkt* f = current->first; f != nullptr; f = f->next) {
      // A FEC packet whose base has already gone out is passed over here.
      if (f->pending != 1 || !SnAfter(f->snBase, h->lastOutSn)) continue;
      FecPkt* record = GetNewPkt(h);
      if (record == nullptr) {
        if (!h->poolEmptyCount) Msg("pmfecrxlib[%d]: Failed to get new packet: list is empty\n", h->instance);
        ReleasePkt(h, nullptr);
        continue;
      }
      if (RecoverPkt(h, f, record)) {
        IntegrateRecovPkt(h, f->kind, record);
        rebuilt++;
        if (h->recovPending == 0) break;
      } else {
        ReleasePkt(h, record);
      }
    }
    if (rebuilt == 0) return;
    // A rebuilt packet counts as dropped and as recovered, but not as lost.
    h->stats.droppedPkts += rebuilt;
    h->stats.recoveredPkts += rebuilt;
    if (h->rowFecActive) current = current == &h->rowList ? &h->colList : &h->rowList;
    if (h->recovPending == 0) return;
  }
}

// ---- release ---------------------------------------------------------------------------------

void HandOut(FecHandle* h, FecDataExchange* x, FecPkt* p) {
  // The vector points into the pool record and copies nothing, so the caller has to use the bytes
  // before the record comes round again. Removal comes last because it resets the packet's SN and
  // length.
  x->vectors[x->count].data = p->data;
  x->vectors[x->count].length = p->length;
  x->count++;
  h->lastOutSn = p->sn;
  RemovePktFromList(h, p);
}

void CountSkipped(FecHandle* h, int32_t skipped) {
  h->stats.lostPkts += skipped;
  h->stats.droppedPkts += skipped;
}

// Whether a matrix begins at `sn`. Near the wrap the grid is read from `endSn`, where the matrix
// that the list begins with ends; once the wrap has come, and until the grid has moved (when
// the packet before its new start leaves), an SN past the wrap lies on the grid as it will
// be: the last matrix before the wrap ends there, not where the old grid would end it.
bool IsMatrixStart(const FecHandle* h, int32_t sn, int32_t endSn) {
  const int32_t m = h->matrixSize;
  // Numerically below the noted start yet after it in sequence means past the wrap. With the last
  // matrix starting at 65500 and its grid going on at 64, SN 64 is a start, so that matrix ends at
  // 63 with 36 + 64 = 100 packets.
  if (h->wrapPendingSn != -1 && sn < h->wrapPendingSn && SnAfter(sn, h->wrapPendingSn)) {
    return IsMultiple(sn - Mod(h->baseFirst + h->wrapShift, m), m);
  }
  return !h->mediaWrap ? IsMultiple(sn - h->baseFirst, m) : sn == endSn;
}

// Hands out at most one matrix from the head of the media list, stepping over what is missing and
// counting it. Returns the SN after the last one settled, which DiscardOldFec uses as its limit; 0
// when the whole list went out; -1 when nothing could be released. The buffer must hold a matrix
// worth of packets to begin.
int32_t ReturnMediaPkts(FecHandle* h, FecDataExchange* x) {
  const int32_t m = h->matrixSize;
  if (m <= 0 || static_cast<int32_t>(h->mediaList.count) < m) return -1;
  const int32_t endSn = Mod16(h->mediaList.first->sn + m);
  int32_t gapEnd = -1;
  int32_t skipped = 0;
  int32_t k = 0;
  int32_t r = 0;
  FecPkt* next = nullptr;
  for (FecPkt* p = h->mediaList.first; p != nullptr; p = next) {
    // HandOut recycles P and clears its links, so the follower is read first.
    next = p->next;
    const int32_t d = SnDiff(p->sn, h->lastOutSn);
    bool gapHere = false;
    // Without a packet handed out before there is no gap to count.
    if (h->lastOutSn != -1 && d > 1 && d < m) {
      gapEnd = p->sn - 1;
      skipped += d - 1;
      gapHere = true;
    }
    // A gap of a matrix or more takes no part in the release; its packets are lost all the
    // same, counted once P goes out.
    const int32_t outage = h->lastOutSn != -1 && d >= m ? d - 1 : 0;
    // Positions of the matrix used up so far, handed out or missing. Say a matrix of 20 follows SN
    // 99 and 119 is lost: at 120, k is 19 and skipped is 1, which makes 20. The matrix ends with
    // the gap, 120 stays buffered and the answer is 120.
    const int32_t t = k + skipped;
    if (t == m) {
      CountSkipped(h, skipped);
      r = gapHere ? gapEnd : h->lastOutSn;
      goto stopped;
    }
    if (t > m) {
      CountSkipped(h, skipped - (t - m));
      r = h->lastOutSn + skipped + k - m;
      goto stopped;
    }
    {
      const bool endsMatrix = IsMatrixStart(h, Mod16(p->sn + 1), endSn);
      // P ends the matrix if the next SN starts one. A full vector array also ends the release
      // here, P taking the last slot; the rest leaves on a later call.
      if (endsMatrix || x->count >= kMaxIOVectors - 1) {
        // Saved because HandOut resets the record.
        const int32_t sn = p->sn;
        HandOut(h, x, p);
        CountSkipped(h, skipped + outage);
        h->lastOutSn = sn;
        return sn + 1;
      }
    }
    if (gapEnd >= 0 && IsMatrixStart(h, Mod16(gapEnd), endSn)) {
      r = p->sn;
      goto stopped;
    }
    HandOut(h, x, p);
    CountSkipped(h, outage);
    k++;
  }
  // Everything buffered went out: the last packet handed out stays the one the next release
  // counts its gaps from, and the one behind which a packet comes too late.
  return 0;
stopped:
  if (k == 0 && r < 0) return -1;
  h->lastOutSn = r;
  return r + 1;
}

void DiscardOldFec(FecHandle* h, int32_t n) {
  int32_t c = 0;
  // Staggered columns reach beyond the matrix they begin in. With 5 columns, 10 rows and media
  // released up to 150, a column based at 124 still protects SNs up to 169, so only those based
  // more than a matrix back are dropped. A block-aligned column based before n has no member left
  // to come.
  if (h->colStep >= 2) {
    c = Mod16(n - h->matrixSize);
  } else if (h->colStep == 1) {
    c = n;
  }
  while (h->colList.first != nullptr && SnBefore(h->colList.first->snBase, c)) {
    RemovePktFromList(h, h->colList.first);
  }
  if (!h->rowFecEnabled) return;
  while (h->rowList.first != nullptr && SnBefore(h->rowList.first->snBase, n)) {
    FecPkt* r = h->rowList.first;
    // A row's members still missing are not counted here: those that never came were
    // counted where the media left, and those that left before buffering began (the rows
    // buffered before the receiver aligned) were never lost.
    if (r->pending > 0) h->recovPending = r->pending > h->recovPending ? 0 : h->recovPending - r->pending;
    RemovePktFromList(h, r);
  }
}

// Column FEC packets whose members have all gone out, `keep` aside: they rebuild nothing.
void DropSpentColumnFec(FecHandle* h, const FecPkt* keep) {
  // Without a packet handed out there is no position to judge by. `keep` is the packet that Align
  // is still working on, which must not be recycled under it.
  if (h->lastOutSn == -1) return;
  for (FecPkt* c = h->colList.first; c != nullptr;) {
    FecPkt* next = c->next;
    if (c != keep && c->lastSn != -1 && !SnAfter(c->lastSn, h->lastOutSn)) RemovePktFromList(h, c);
    c = next;
  }
}

void Align(FecHandle* h, FecPkt* p, FecDataExchange* x) {
  // The column packets kept while the grid was looked for may protect only a matrix whose
  // media went straight out before the handle held any. Counted for the first matrix it
  // holds, they let that one go before its own column packets came: unprotected in the
  // columns still to come, and held for less than every matrix after it, which the pacer
  // behind the library took for the stream's delay until the next matrix showed it longer.
  DropSpentColumnFec(h, p);
  // P begins a matrix, so its base fixes the grid: a base of 12350 with a matrix of 100 gives a
  // baseFirst of 50. From here on media is released by matrix. unsynced is cleared only in this
  // function.
  const int32_t l = h->numColumns;
  const int32_t d = h->numRows;
  const int32_t m = h->matrixSize;
  p->groupStart = 1;
  h->unsynced = 0;
  h->recovPending = 0;
  h->baseFirst = static_cast<uint16_t>(Mod(p->snBase, m));
  // A matrix that reaches the wrap: the grid moves once it has left, as it does when an
  // aligned handle buffers the first packet of such a matrix. Its media may have come before
  // the handle aligned.
  if (p->snBase + m > 65534 && h->wrapPendingSn == -1) h->wrapPendingSn = p->snBase;
  x->aligned = 1;
  // The limits force a release when too much piles up; the minimums say how much FEC is enough for
  // a regular one. A block-aligned 10 by 10 matrix gets a media limit of 700, a column limit of
  // 50, and minimums of 10 rows and 11 columns, that is one column beyond the matrix. Staggered
  // columns overlap several matrices and need more.
  if (h->blockAligned) {
    h->mediaLimit = 7 * m;
    h->colLimit = 5 * l;
    h->rowMinimum = d;
    h->colMinimum = l + h->colStep;
  } else if (l <= d) {
    h->mediaLimit = 7 * m;
    h->colLimit = 5 * m;
    h->rowMinimum = l + d;
    h->colMinimum = l + h->colStep;
  } else {
    h->mediaLimit = 7 * m * (l / d);
    h->colLimit = 5 * m;
    h->rowMinimum = l + d;
    h->colMinimum = (l + d) * ((l + d - 1) / d);
  }
}

// The release that follows both paths; answers ProcessData's result.
int32_t ReleaseStep(FecHandle* h, FecDataExchange* x, const FecPkt* p) {
  if (h->releaseMode > 0 && !h->unsynced) {
    // Until now count held the number of input vectors; the release fills the array from its
    // start.
    x->count = 0;
    const int32_t mode = h->releaseMode;
    // Mode 1 is forced, by pressure on the pool or the limits, and goes ahead without the FEC
    // being complete. Mode 2 waits, keeping the mode for the next packet.
    if (mode != 1 && (h->mediaList.first == nullptr || h->colList.first == nullptr || !IsGroupComplete(h))) {
      return 1;
    }
    if (h->rowFecActive && h->recovPending > 0) RecoverPending(h, &h->rowList);
    const int32_t n = ReturnMediaPkts(h, x);
    if (n > 0) DiscardOldFec(h, n);
    if (mode == 1) {
      if (h->eog == 1) {
        h->eog = 0;
        DumpState(h, "!!! !!! !!! AFTER FORCING PACKET RETURN !!! !!! !!!", p, 5);
      } else if (h->colList.first != nullptr && h->eogDetected == 0) {
        h->baseFirstMisses++;
        if (h->baseFirstMisses > 10) {
          Msg("pmfecrxlib[%d]: baseFirst not correct!!!\n", h->instance);
          ResetScheme(h);
          FlushLists(h);
        }
      }
    } else if (mode == 2) {
      if (h->eog == 0) h->baseFirstMisses = 0;
      h->eog = 0;
    }
    h->releaseMode = 0;
  }
  // P may have gone out or been flushed above. Its record then reads kKindFree, so the test fails
  // and nothing stale is printed.
  if (p->kind == kKindMedia && p->sn % 5000 == 0) DumpState(h, "END OF ProcessData", p, 6);
  return 1;
}

// ---- the media path --------------------------------------------------------------------------

// False when the packet ends the call (released, 0 answered).
bool TrackSequence(FecHandle* h, FecPkt* p) {
  // Follows the sender's sequence and tells an ordinary step from a restart. During probation
  // packets are still taken; two with consecutive SNs end it.
  const int32_t sn = p->sn;
  if (h->probation > 0) {
    if (sn == h->maxSeq + 1) {
      const int32_t previous = h->maxSeq;
      h->maxSeq = static_cast<uint16_t>(sn);
      h->probation--;
      if (h->probation == 0) {
        h->baseSeq = previous;
        h->cycles = 0;
        h->badSeq = 65536;
        h->received = 1;
      } else {
        h->received++;
      }
    } else {
      h->probation = 1;
      h->maxSeq = static_cast<uint16_t>(sn);
      h->received++;
    }
    return true;
  }
  const int32_t udelta = Mod16(sn - h->maxSeq);
  // With maxSeq at 1000, SNs up to 3999 are a step forward, 4000 to 65535 and 0 to 900 are a jump,
  // and 901 to 999 are late by at most 99 and still taken. A step forward to a smaller number
  // means the range has wrapped.
  if (udelta <= 2999) {
    if (sn < h->maxSeq) h->cycles++;
    h->maxSeq = static_cast<uint16_t>(sn);
    h->received++;
    return true;
  }
  if (udelta <= 65436) {
    // What is buffered belongs to the sequence before the jump.
    ResetScheme(h);
    FlushLists(h);
    if (sn == h->badSeq) {
      // The packet after the jump confirms it: the sender began a new sequence, and this
      // packet is its second one, taken like any other.
      h->maxSeq = static_cast<uint16_t>(sn);
      h->cycles = 0;
      h->baseSeq = sn - 1;
      h->probation = 1;
      h->received = 0;
      h->badSeq = 65536;
      return true;
    }
    // A lone stray packet must not move the sequence, so it is dropped and only the SN that would
    // confirm it is kept: after a jump to 30000, only 30001 is accepted as the new sequence.
    h->badSeq = Mod16(sn + 1);
    ReleasePkt(h, p);
    return false;
  }
  h->received++;
  return true;
}

void ChooseReleaseMode(FecHandle* h) {
  int32_t mode = 0;
  const int32_t l = h->numColumns;
  const int32_t d = h->numRows;
  if (!h->unsynced) {
    // Forces a release while free records remain, as every arriving packet and every rebuild takes
    // one from the same pool.
    if (static_cast<int32_t>(h->freeList.count) < 201) {
      mode = 1;
    } else if (static_cast<int32_t>(h->mediaList.count) >= h->mediaLimit) {
      DumpState(h, "ENABLING MEDIA PACKET RETURN", nullptr, 5);
      mode = 1;
    } else if (static_cast<int32_t>(h->colList.count) > h->colLimit) {
      mode = 1;
    } else if (h->colList.first != nullptr && h->mediaList.first != nullptr) {
      // Computed again because colStep may have been corrected since Align set the minimum.
      h->colMinimum = (h->blockAligned || d >= l) ? l + h->colStep : (l + d) * ((l + d - 1) / d);
      const FecPkt* firstCol = h->colList.first;
      const FecPkt* lastCol = h->colList.last;
      // A regular release needs a full matrix of media, enough columns and rows, the first column
      // starting no later than the buffered media, and the last column's members no later than the
      // newest packet.
      if (h->dimsKnown && static_cast<int32_t>(h->mediaList.count) >= h->matrixSize &&
          static_cast<int32_t>(h->colList.count) >= h->colMinimum &&
          (!h->rowFecActive || static_cast<int32_t>(h->rowList.count) >= h->rowMinimum) &&
          !SnAfter(firstCol->snBase, h->mediaList.first->sn) && !SnAfter(lastCol->lastSn, h->mediaList.last->sn) &&
          static_cast<int16_t>(static_cast<uint16_t>((l - 1) * h->colStep + lastCol->snBase - firstCol->snBase)) >= 0) {
        DumpState(h, "__ __ ENABLING MEDIA PACKET RETURN", nullptr, 7);
        mode = 2;
      }
    }
  }
  h->releaseMode = mode;
}

// A packet that comes late, while its rebuilt copy still waits to go out, takes the copy's
// place: it is the sender's own bytes, and it was not lost after all. The copy keeps its
// links, so the FEC packets' counts stay as they are.
bool TakeOverRebuilt(FecHandle* h, FecPkt* p) {
  for (FecPkt* q = h->mediaList.first; q != nullptr; q = q->next) {
    if (q->sn != p->sn) continue;
    if (!q->rebuilt) return false;
    // Only the bytes and the length change; the list position, SN and links stay, and the spare
    // record goes back to the pool.
    std::memcpy(q->data, p->data, static_cast<size_t>(p->length));
    q->length = p->length;
    q->rebuilt = 0;
    Decrement(&h->stats.droppedPkts);
    Decrement(&h->stats.recoveredPkts);
    h->stats.mediaPkts++;
    ReleasePkt(h, p);
    return true;
  }
  return false;
}

void RecoveryTrigger(FecHandle* h, FecPkt* p);

// A column FEC packet that came before the last members of its column found more than one
// missing and rebuilt nothing; the member `p` may leave it one short, with every later
// member in, and then its loss can be rebuilt before the matrix goes out.
void RetryEarlyColumnFec(FecHandle* h, FecPkt* p) {
  FecPkt* f = p->colLink;
  if (f == nullptr || f->kind != kKindColumnFec || f->pending != 1) return;
  // Later members may still be on their way, and RecoverPkt would refuse for the same reason.
  if (h->mediaList.last == nullptr || SnBefore(h->mediaList.last->sn, f->lastSn)) return;
  RecoveryTrigger(h, f);
}

// Takes a media packet from the sequence check to the release. Before any column FEC it is passed
// through; after that it is buffered, linked to its FEC packets and handed out by matrix. P
// belongs to a list or to the pool once this returns.
int32_t MediaPath(FecHandle* h, FecDataExchange* x, FecPkt* p) {
  if (!TrackSequence(h, p)) return 0;
  if (h->resyncPending && h->dimsKnown && !h->unsynced && h->mediaList.first != nullptr) {
    RecomputeMediaGroupStarts(h);
  }
  if (h->colFecSeen == 0) {
    if (h->lastOutSn != -1) {
      const int32_t gap = SnDiff(p->sn, h->lastOutSn);
      // A copy, or a packet that comes after those behind it went out: handed on, it would
      // put its bytes in the stream a second time or out of their place.
      if (gap < 1) {
        ReleasePkt(h, p);
        x->count = 0;
        return 1;
      }
      if (gap > 1) h->stats.lostPkts += gap - 1;
    }
    // Passed through: count stays as it came, so the caller's own vectors are the output and the
    // copy in the pool isn't needed. lastOutSn is still kept, so that once buffering begins
    // nothing sent here goes out again.
    h->stats.mediaPkts++;
    h->lastOutSn = p->sn;
    ReleasePkt(h, p);
    return 1;
  }
  // A copy, or a packet later than its place in the output: what went out is behind it.
  if (h->lastOutSn != -1 && !SnAfter(p->sn, h->lastOutSn)) {
    ReleasePkt(h, p);
    x->count = 0;
    return 1;
  }
  if (!AddPktToList(h, &h->mediaList, p)) {
    if (TakeOverRebuilt(h, p)) {
      x->count = 0;
      return 1;
    }
    Msg("pmfecrxlib[%d]: !!!! Packet %d not added to any list. Release. !!!! !!!!\n", h->instance, p->sn);
    DumpState(h, "-- -- -- NOT ADDED TO ANY LIST (ProcessData)!!!", p, 3);
    ReleasePkt(h, p);
    x->count = 0;
    return 1;
  }
  h->stats.mediaPkts++;
  if (h->colFecSeen == 1 && h->dimsKnown) {
    const int32_t l = h->numColumns;
    const int32_t d = h->numRows;
    const int32_t span = h->blockAligned ? h->matrixSize : h->matrixSize * (l > d ? l / d : 1);
    // Media for six matrices without even one matrix of columns suggests that the sender stopped
    // its FEC. More than a matrix worth of such packets ends buffering; otherwise media would go
    // on being held for FEC that doesn't come. A column packet sets the count back to 0.
    if (static_cast<int32_t>(h->mediaList.count) >= 6 * span && static_cast<int32_t>(h->colList.count) < l) {
      h->fecIdleCount++;
      if (h->fecIdleCount > h->matrixSize) {
        DumpState(h, "----------------- DISABLING FEC ----------------", p, 5);
        FlushLists(h);
        ResetScheme(h);
        return 1;
      }
    } else if (h->rowFecActive == 1 && h->rowList.first == nullptr) {
      h->rowIdleCount++;
      if (h->rowIdleCount > h->matrixSize) {
        DumpState(h, "----------------- DISABLING ROW FEC ----------------", p, 5);
        while (h->rowList.first != nullptr) RemovePktFromList(h, h->rowList.first);
        h->recovPending = 0;
        h->rowFecActive = 0;
        h->stats.rowFec = 0;
        // The packet stays buffered and leaves with its matrix: forwarding it now as well
        // would hand it out twice.
        x->count = 0;
        return 1;
      }
    }
  }
  ChooseReleaseMode(h);
  p->groupStart = IsGroupStart(h, p);
  // The packet fills one place in its row and one in its column but is a single arrival, so
  // recovPending goes down once.
  if (h->rowFecActive && AttachToFec(h, &h->rowList, p)) {
    if (h->dimsKnown) AttachToFec(h, &h->colList, p);
    Decrement(&h->recovPending);
  } else if (h->dimsKnown && AttachToFec(h, &h->colList, p)) {
    Decrement(&h->recovPending);
  }
  RetryEarlyColumnFec(h, p);
  // Nothing has been released yet; a leftover input count would look like output to the caller.
  x->count = 0;
  return ReleaseStep(h, x, p);
}

// ---- the FEC path ----------------------------------------------------------------------------

void RecoveryTrigger(FecHandle* h, FecPkt* p) {
  // Tries to rebuild at once if P lacks a single member. Before alignment nothing is rebuilt, as
  // media isn't yet released by matrix.
  if (h->unsynced) return;
  const bool row = p->kind == kKindRowFec;
  if (p->pending == 1) {
    // Counted before the attempt, since IntegrateRecovPkt takes one off after a rebuild by a row.
    // If the attempt fails the count stays, and RecoverPending tries again at release.
    if (h->rowFecActive && row) h->recovPending++;
    FecPkt* record = GetNewPkt(h);
    if (record == nullptr) {
      if (!h->poolEmptyCount) Msg("pmfecrxlib[%d]: Failed to get new packet: list is empty\n", h->instance);
      ReleasePkt(h, nullptr);
      return;
    }
    if (RecoverPkt(h, p, record)) {
      IntegrateRecovPkt(h, p->kind, record);
      h->stats.droppedPkts++;
      h->stats.recoveredPkts++;
    } else {
      ReleasePkt(h, record);
    }
  } else if (p->pending > 1 && h->rowFecActive && row) {
    h->recovPending += p->pending;
  }
}

void AttachMember(FecPkt* q, FecPkt* p) {
  *LinkOf(q, p->kind) = p;
  if (q->length != 0) Decrement(&p->pending);
}

// Walks the buffered media for P's members; false when the recovery trigger is skipped.
bool MemberWalk(FecHandle* h, FecPkt* p) {
  // Links P to members that came before it; those that come later are linked by AttachToFec. o is
  // the next member expected. For a column based at 100 with offset 5 and 4 members, and 105 lost:
  // 100 is linked and o becomes 105, then 110 lies a full step beyond, so o moves to 110 and 105
  // is noted as missing. 110 and 115 are linked, and one is left to rebuild.
  int32_t o = p->snBase;
  const int32_t m = p->lastSn;
  const int32_t w = p->offset;
  for (FecPkt* q = h->mediaList.first; q != nullptr; q = q->next) {
    if (q->sn < 0) Msg("pmfecrxlib[%d]: Invalid media pkt. SN: %d\n", h->instance, q->sn);
    if (SnBefore(q->sn, o)) continue;
    if (SnAfter(q->sn, m)) {
      // The media has passed P's last member. If one member is missing it is the one expected now.
      if (p->pending < 2) {
        p->missingSn = Mod16(o);
        return true;
      }
      p->missingSn = -1;
      // The row's missing members are counted here because false makes the caller skip
      // RecoveryTrigger, which would otherwise count them.
      if (!h->unsynced && h->rowFecActive && p->kind == kKindRowFec) h->recovPending += p->pending;
      return false;
    }
    if (Mod16(q->sn - o) >= w) {
      // A bound on the advance: offsets and counts come from the peer.
      for (int32_t i = 0, steps = 0; steps <= 65536; ++steps) {
        o = Mod16(o + w);
        if (SnBefore(o, p->snBase)) {
          if (SnBefore(q->sn, o)) break;
          continue;
        }
        if (SnBefore(q->sn, o)) {
          if (SnAfter(o, m)) return true;
          break;
        }
        if (q->sn == o) {
          if (i == 0) p->missingSn = Mod16(o - w);
          if (SnAfter(o, m)) return true;
          AttachMember(q, p);
          o = Mod16(o + w);
          if (SnAfter(o, m)) return true;
          break;
        }
        i++;
      }
    } else if (q->sn == o) {
      AttachMember(q, p);
      o = Mod16(o + w);
      if (SnAfter(o, m)) return true;
    }
    if (p->pending == 0) return true;
  }
  return true;
}

// One per gap in a kind's FEC SNs as they arrive; a late packet changes nothing.
void CountFecGap(int32_t sn, int32_t* lastSn, int32_t* dropped) {
  // SNs 10 and then 14 add one, not three: it counts gaps, not packets.
  if (*lastSn != -1 && SnDiff(sn, *lastSn) > 1) (*dropped)++;
  if (*lastSn == -1 || SnAfter(sn, *lastSn)) *lastSn = sn;
}

// Releases a matrix as soon as its last column has come, then runs the common release step. If the
// FEC isn't complete it returns with eogDetected still set, and the media path or a later FEC
// packet carries on.
int32_t EndOfGroupRelease(FecHandle* h, FecDataExchange* x, FecPkt* p) {
  x->count = 0;
  if (h->eogDetected && !h->unsynced) {
    if (h->mediaList.first == nullptr || h->colList.first == nullptr || !IsGroupComplete(h)) return 1;
    if (h->rowFecActive && h->recovPending > 0) RecoverPending(h, &h->rowList);
    const int32_t n = ReturnMediaPkts(h, x);
    if (n > 0) DiscardOldFec(h, n);
    h->eogDetected = 0;
    // Stops ReleaseStep from running its own release, which would set count to 0 and lose the
    // packets just handed out.
    if (h->releaseMode > 0) h->releaseMode = 0;
    if (h->eog == 0) {
      h->eog = 1;
      h->baseFirstMisses = 0;
      DumpState(h, "AFTER ENABLE END OF GROUP RETURN", p, 5);
    }
  }
  h->resyncPending = 0;
  return ReleaseStep(h, x, p);
}

// Takes a FEC packet through its counters, its list, the layout and alignment steps, the linking
// of its members, the recovery and the release. It works as a small forward-only state machine, so
// the order of the `if` blocks below matters.
int32_t FecPath(FecHandle* h, FecDataExchange* x, FecPkt* p) {
  const bool column = p->kind == kKindColumnFec;
  if (h->resyncPending && h->dimsKnown && !h->unsynced && h->mediaList.first != nullptr) {
    RecomputeMediaGroupStarts(h);
  }
  if (column) {
    h->stats.colFecPkts++;
    h->fecIdleCount = 0;
    CountFecGap(p->sn, &h->lastColFecSn, &h->stats.droppedColFecPkts);
  } else {
    if (h->rowFecEnabled == 0) {
      ReleasePkt(h, p);
      return 0;
    }
    h->stats.rowFecPkts++;
    h->rowIdleCount = 0;
    CountFecGap(p->sn, &h->lastRowFecSn, &h->stats.droppedRowFecPkts);
  }
  if (!AddPktToList(h, column ? &h->colList : &h->rowList, p)) {
    Msg("pmfecrxlib[%d]: !!!! Packet %d not added to any list. Release. !!!! !!!!\n", h->instance, p->sn);
    DumpState(h, "-- -- -- NOT ADDED TO ANY LIST (ProcessData)!!!", p, 3);
    ReleasePkt(h, p);
    x->count = 0;
    return 1;
  }

  // In effect, a column goes to step 8 while unaligned, to step 7 when aligned with media
  // buffered, and to step 9 when aligned without any. A row goes through step 7 if aligned with
  // media and otherwise straight to the member walk. Step 7 drops late packets, 8 aligns, 9 marks
  // the matrix start, and 10 looks for its last column.
  enum Step { kStep5, kStep6, kStep7, kStep8, kStep9, kStep10, kWalk };
  const FecPkt* prev = p->prev;
  const bool aligned = !h->unsynced;
  const bool haveMedia = h->mediaList.first != nullptr;
  Step step;
  bool gapTest;
  if (column && h->colFecSeen == 0) {
    // From now on the media path buffers packets instead of passing them through.
    h->colFecSeen = 1;
    gapTest = prev != nullptr;
    step = kStep5;
  } else {
    gapTest = prev != nullptr;
    step = aligned ? kStep6 : (column ? kStep8 : kWalk);
  }
  if (gapTest) {
    if (SnDiff(p->sn, prev->sn) > 1) {
      step = column ? kStep5 : ((aligned && haveMedia) ? kStep7 : kWalk);
    } else {
      step = aligned ? kStep6 : (column ? kStep8 : kWalk);
    }
  }
  if (step == kStep5) step = h->unsynced ? kStep8 : (haveMedia ? kStep7 : kStep9);
  if (step == kStep6) step = haveMedia ? kStep7 : (column ? kStep9 : kWalk);
  if (step == kStep7) {
    // Before the first buffered packet but after the last one handed out, the first member
    // is missing rather than gone: the packet is in time to rebuild it.
    const bool missingFirst = h->lastOutSn != -1 && SnAfter(p->snBase, h->lastOutSn);
    // A packet based at 100 is of no use when the buffer begins at 105 and 104 has gone out:
    // member 100 left the buffer and can't be XORed any more. More than 200 such columns without
    // one that fits in between means media and FEC have drifted apart, so the buffer is dropped.
    if (SnBefore(p->snBase, h->mediaList.first->sn) && !missingFirst) {
      p->pending = 0;
      RemovePktFromList(h, p);
      x->count = 0;
      if (column) {
        h->lateFecCount++;
        if (h->lateFecCount > 200) {
          FlushLists(h);
          h->lateFecCount = 0;
        }
      }
      return 1;
    }
    if (!column) {
      step = kWalk;
    } else {
      if (SnAtOrAfter(h->mediaList.last->sn, p->lastSn)) h->lateFecCount = 0;
      step = kStep9;
    }
  }
  if (step == kStep8) {
    // Without a known step a matrix start can't be told yet, so step 9 first lets the layout be
    // detected from the columns that gather.
    if (h->colStep < 1) {
      step = kStep9;
    } else {
      DetectColumnLayout(h, p);
      if (h->dimsKnown && IsGroupStart(h, p)) Align(h, p, x);
      step = kStep10;
    }
  }
  if (step == kStep9) {
    if (IsMultiple(p->snBase - h->baseFirst, h->numColumns)) p->groupStart = 1;
    DetectColumnLayout(h, p);
    step = kStep10;
  }
  if (step == kStep10) {
    h->eogDetected = 0;
    if (h->dimsKnown) {
      const int32_t lastBase = h->colList.last->snBase;
      for (const FecPkt* c = h->colList.first; c != nullptr; c = c->next) {
        // The last column of a matrix begins (L - 1) * colStep after the first: 159 for a start at
        // 150 with 10 block-aligned columns, 124 for a start at 100 with 5 staggered ones.
        if (c->groupStart == 1 && Mod16(c->snBase + (h->numColumns - 1) * h->colStep) == lastBase) {
          h->eogDetected = 1;
          break;
        }
      }
    }
  }
  if (MemberWalk(h, p)) RecoveryTrigger(h, p);
  return EndOfGroupRelease(h, x, p);
}

// ---- input -----------------------------------------------------------------------------------

bool GatherIOVectors(FecPkt* p, const FecDataExchange* x, int32_t maximum) {
  // Joins the caller's vectors into the record. The sum is 64-bit and is checked before each copy,
  // so large lengths can neither overflow it nor write past the buffer. On false the record may
  // hold part of the input, and the caller releases it.
  int64_t total = 0;
  for (int32_t i = 0; i < x->count; ++i) {
    const IOVector& v = x->vectors[i];
    if (v.length < 0 || (v.length > 0 && v.data == nullptr)) return false;
    if (total + v.length > maximum) {
      Msg("Input buffer size %d larger than max %d \n", static_cast<int>(total + v.length), maximum);
      return false;
    }
    std::memcpy(p->data + total, v.data, static_cast<size_t>(v.length));
    total += v.length;
  }
  p->length = static_cast<int32_t>(total);
  return true;
}

const char* ListFirstLast(const FecPktList& list, int32_t* firstSn, int32_t* lastSn, int32_t* firstBase,
                          int32_t* lastBase) {
  *firstSn = list.first != nullptr ? list.first->sn : kSnNone;
  *lastSn = list.last != nullptr ? list.last->sn : kSnNone;
  *firstBase = list.first != nullptr ? list.first->snBase : kSnNone;
  *lastBase = list.last != nullptr ? list.last->snBase : kSnNone;
  return "";
}

void DumpState(FecHandle* h, const char* label, const FecPkt* p, int32_t level) {
  if (h->mediaList.first != nullptr && h->mediaList.first->sn < 0) {
    Msg("pmfecrxlib[%d]: !!!!!!!!!!!!!!!!!! SOMETHING's wrong - first media SN < 0 \n", h->instance);
  }
  // Calls with a level above 3 print nothing beyond the check on the first SN.
  if (level > 3) return;
  int32_t fs = 0, ls = 0, fb = 0, lb = 0;
  Msg("pmfecrxlib[%d]: **************** %s \n", h->instance, label);
  Msg("pmfecrxlib[%d]: FREE LIST   - SIZE: %3d \n", h->instance, static_cast<int>(h->freeList.count));
  ListFirstLast(h->mediaList, &fs, &ls, &fb, &lb);
  Msg("pmfecrxlib[%d]: MEDIA LIST  - SIZE: %3d - first: %5d         - last: %5d\n", h->instance,
      static_cast<int>(h->mediaList.count), fs, ls);
  ListFirstLast(h->colList, &fs, &ls, &fb, &lb);
  Msg("pmfecrxlib[%d]: COL LIST    - SIZE: %3d - first: %5d (%5d) - last: %5d (%5d)\n", h->instance,
      static_cast<int>(h->colList.count), fs, fb, ls, lb);
  if (h->stats.rowFec == 1) {
    ListFirstLast(h->rowList, &fs, &ls, &fb, &lb);
    Msg("pmfecrxlib[%d]: ROW LIST    - SIZE: %3d - first: %5d (%5d) - last: %5d (%5d)\n", h->instance,
        static_cast<int>(h->rowList.count), fs, fb, ls, lb);
  }
  Msg("pmfecrxlib[%d]: --- SN: %d - media: %d - colFec: %d - rowFec: %d - #col: %d - #row: %d - bAligned: %d - "
      "2D: %d - cycle: %d - recovPending: %d - dropped: %d - recovered: %d - lostPkts: %d - droppedColFEC: %d - "
      "droppedRowFEC: %d - #resets: %d - #cleanups: %d - baseFirst: %d - EOG: %d\n",
      h->instance, p != nullptr ? p->sn : kSnNone, h->stats.mediaPkts, h->stats.colFecPkts, h->stats.rowFecPkts,
      h->numColumns, h->numRows, h->blockAligned, h->stats.rowFec, h->cycles, h->recovPending, h->stats.droppedPkts,
      h->stats.recoveredPkts, h->stats.lostPkts, h->stats.droppedColFecPkts, h->stats.droppedRowFecPkts, h->resets,
      h->cleanups, h->baseFirst, h->eog);
}

// Fields that hold an SN start at -1, as zero would be a real one. badSeq starts at 65536, which
// no 16-bit SN can match. The dimensions stay 0 by 0, which ClassifyPkt counts on to refuse an
// empty first scheme.
void InitHandle(FecHandle* h, int32_t instance, int32_t rowFecEnabled) {
  std::memset(h, 0, sizeof(*h));
  h->instance = instance;
  h->rowFecEnabled = rowFecEnabled;
  h->baseSeq = -1;
  h->badSeq = 65536;
  h->probation = 1;
  h->colStep = -1;
  h->matrixSize = -1;
  h->unsynced = 1;
  h->resyncPending = 1;
  h->wrapPendingSn = -1;
  h->lastOutSn = -1;
  h->lastColFecSn = -1;
  h->lastRowFecSn = -1;
  InitList(&h->freeList);
  InitList(&h->mediaList);
  InitList(&h->colList);
  InitList(&h->rowList);
}

void FreeList(FecPktList* list) {
  while (list->first != nullptr) std::free(TakeFirst(list));
}

}  // namespace

// Counts its users: each call needs a matching FecLibShutdown, and only the first and the last
// change the log's state.
int32_t FecLibInit() {
  pthread_mutex_lock(&gLibMutex);
  if (gLibRefCount++ == 0) gLibLogOpen = 1;
  pthread_mutex_unlock(&gLibMutex);
  return 1;
}

void FecLibShutdown() {
  pthread_mutex_lock(&gLibMutex);
  if (gLibRefCount > 0 && --gLibRefCount == 0) gLibLogOpen = 0;
  pthread_mutex_unlock(&gLibMutex);
}

// Allocates the handle and its whole pool at once; afterwards packets only move between the lists.
// `holder` is written on success alone, and a failure part way frees what was allocated. Row FEC
// is on when no configuration is given.
int32_t CreateFecHandle(const FecConfig* config, FecHandle** holder) {
  if (holder == nullptr) {
    Msg("Invalid FEC handle.\n");
    return 0;
  }
  FecHandle* h = static_cast<FecHandle*>(std::calloc(1, sizeof(FecHandle)));
  if (h == nullptr) {
    Msg("Memory allocation for fec failed. Invalid FEC pointer.\n");
    return 0;
  }
  const int32_t instance = gInstanceCount.fetch_add(1);
  InitHandle(h, instance, config != nullptr ? config->rowFecEnabled : 1);
  for (int32_t i = 0; i < kPoolSize; ++i) {
    FecPkt* p = static_cast<FecPkt*>(std::calloc(1, sizeof(FecPkt)));
    if (p == nullptr) {
      FreeList(&h->freeList);
      std::free(h);
      gInstanceCount.fetch_sub(1);
      Msg("pmfecrxlib[%d]: Failed to initialize packet pool.\n", instance);
      return 0;
    }
    InitPkt(p);
    Append(&h->freeList, p);
  }
  *holder = h;
  return 1;
}

// Between calls every record is on one of the four lists, so freeing these frees the pool. The row
// list is skipped with row FEC off, when FecPath puts nothing on it. Vectors handed out earlier
// point into these records and end with them.
void DestroyFecHandle(FecHandle** holder) {
  if (holder == nullptr || *holder == nullptr) {
    Msg("Invalid FEC handle.\n");
    return;
  }
  FecHandle* h = *holder;
  FreeList(&h->mediaList);
  FreeList(&h->colList);
  if (h->rowFecEnabled) FreeList(&h->rowList);
  FreeList(&h->freeList);
  std::free(h);
}

// Takes one packet in x and returns the released ones in the same x: count is the number of input
// vectors on entry and of output vectors after a 1. Its bytes are gathered into a pool record,
// classified, checked and sent down the media or the FEC path, which then owns the record.
int32_t ProcessData(FecHandle* h, FecDataExchange* x) {
  if (x == nullptr) {
    Msg("Invalid data exchange struct.\n");
    return 0;
  }
  if (x->size < kDataExchangeSize) {
    Msg("Empty data exchange struct.\n");
    return 0;
  }
  if (x->count == 0) {
    Msg("No IOVectors passed.\n");
    return 0;
  }
  if (h == nullptr) {
    Msg("pmfecrxlib[%d]: Invalid FEC handle.\n", -1);
    return 0;
  }
  if (x->count < 0 || x->count > kMaxIOVectors) return 0;
  FecPkt* p = GetNewPkt(h);
  if (p == nullptr) {
    // The first failure in a row is logged, and the 101st drops what is buffered to get the pool
    // moving again. One success sets the count back. The packet at hand is not taken in these
    // cases.
    if (h->poolEmptyCount == 0) {
      Msg("pmfecrxlib[%d]: Failed to get new packet: list is empty\n", h->instance);
      Msg("pmfecrxlib[%d]: Failed to allocate empty storage for new input packet.\n", h->instance);
      DumpState(h, "FAILED TO ALLOCATE SPACE", nullptr, 3);
      h->poolEmptyCount = 1;
    } else if (h->poolEmptyCount++ > 99) {
      FlushLists(h);
    }
    return 0;
  }
  h->poolEmptyCount = 0;
  if (!GatherIOVectors(p, x, kPacketBufferSize)) {
    Msg("pmfecrxlib[%d]: Failed to get Input Buffer\n", h->instance);
    ReleasePkt(h, p);
    return 0;
  }
  if (p->length > kPacketBufferSize) {
    Msg("pmfecrxlib[%d]: Input buffer too long.. %d \n", h->instance, p->length);
    ReleasePkt(h, p);
    return 0;
  }
  // Shorter than an RTP header: nothing to classify.
  if (p->length > 0 && p->length < 12) {
    ReleasePkt(h, p);
    return 0;
  }
  if (!ClassifyPkt(h, p, x->portKind)) {
    Msg("pmfecrxlib[%d]: Invalid packet in current scheme.\n", h->instance);
    ReleasePkt(h, p);
    return 0;
  }
  const int32_t pt = p->data[1] & 0x7F;
  // RTP version 2, with payload type 33 for the MPEG transport stream or 96 for FEC.
  if ((p->data[0] & 0xC0) != 0x80 || pt != (p->kind == kKindMedia ? 33 : 96)) {
    ReleasePkt(h, p);
    return 0;
  }
  return p->kind == kKindMedia ? MediaPath(h, x, p) : FecPath(h, x, p);
}

int32_t HeldPacketCount(const FecHandle* h) {
  if (h == nullptr) return 0;
  return static_cast<int32_t>(h->mediaList.count + h->colList.count + h->rowList.count);
}

// Drains the media without waiting for complete matrices or FEC, counting the gaps as lost. One
// call fills at most kMaxIOVectors, so call it until it returns 0, using each batch before the
// next packet goes in. The FEC packets stay until the last media has left; then they are dropped
// and the scheme is forgotten. lastOutSn is kept, so late packets are still refused.
int32_t ReleaseHeld(FecHandle* h, FecDataExchange* x) {
  if (h == nullptr || x == nullptr || x->size < kDataExchangeSize) return 0;
  x->count = 0;
  while (h->mediaList.first != nullptr && x->count < kMaxIOVectors) {
    FecPkt* p = h->mediaList.first;
    if (h->lastOutSn != -1) {
      const int32_t gap = SnDiff(p->sn, h->lastOutSn);
      if (gap < 1) {
        RemovePktFromList(h, p);
        continue;
      }
      CountSkipped(h, gap - 1);
    }
    HandOut(h, x, p);
  }
  if (h->mediaList.first == nullptr) {
    for (FecPktList* list : {&h->colList, &h->rowList}) {
      while (list->first != nullptr) RemovePktFromList(h, list->first);
    }
    h->recovPending = 0;
    // The figures keep the scheme last seen until a column FEC packet aligns one again.
    const FecRxStats seen = h->stats;
    ResetScheme(h);
    h->stats.numColumns = seen.numColumns;
    h->stats.numRows = seen.numRows;
    h->stats.rowFec = seen.rowFec;
    h->stats.blockAligned = seen.blockAligned;
  }
  return x->count > 0 ? 1 : 0;
}

// For a sender known to have begun anew: unlike the jump handling in TrackSequence, it needs no
// confirming packet. What is buffered is counted as lost, and the wrap state is cleared, as the
// old SNs say nothing about the new ones. The statistics are kept.
void StartNewSequence(FecHandle* h) {
  if (h == nullptr) return;
  FlushLists(h);
  ResetScheme(h);
  h->maxSeq = 0;
  h->cycles = 0;
  h->baseSeq = -1;
  h->badSeq = 65536;
  h->probation = 1;
  h->received = 0;
  h->lastOutSn = -1;
  h->wrapPendingSn = -1;
  h->mediaWrap = 0;
  h->colWrap = 0;
  h->rowWrap = 0;
  h->lastColFecSn = -1;
  h->lastRowFecSn = -1;
}

// The copy is taken before the reset, so the caller gets the figures up to this moment.
int32_t GetFecStats(FecHandle* h, FecRxStats* stats, int32_t reset) {
  if (h == nullptr) {
    Msg("pmfecrxlib[%d]: Invalid FEC handle.\n", -1);
    return 0;
  }
  if (stats == nullptr) {
    Msg("pmfecrxlib[%d]: Invalid stats struct.\n", h->instance);
    return 0;
  }
  *stats = h->stats;
  if (reset) ResetFecStats(h);
  return 1;
}

// Clears the counters only. The scheme fields describe the current state and are set again only
// when it changes, so clearing them would leave them wrong for a running stream.
int32_t ResetFecStats(FecHandle* h) {
  if (h == nullptr) {
    Msg("pmfecrxlib[%d]: Invalid FEC handle.\n", -1);
    return 0;
  }
  FecRxStats& s = h->stats;
  s.mediaPkts = 0;
  s.colFecPkts = 0;
  s.rowFecPkts = 0;
  s.droppedPkts = 0;
  s.recoveredPkts = 0;
  s.lostPkts = 0;
  s.droppedRowFecPkts = 0;
  s.droppedColFecPkts = 0;
  return 1;
}

void PrintLists(const FecHandle* h) {
  if (h == nullptr) return;
  std::printf("Media List: \n");
  for (const FecPkt* p = h->mediaList.first; p != nullptr; p = p->next) std::printf("%d ", p->sn);
  std::printf("\n");
  std::printf("COL FEC List: \n");
  for (const FecPkt* p = h->colList.first; p != nullptr; p = p->next) {
    // After the SN come the first protected SN and the number of members still missing.
    std::printf("%d (%d, %d)\t", p->sn, p->snBase, p->pending);
  }
  std::printf("\n");
  std::printf("ROW FEC List: \n");
  for (const FecPkt* p = h->rowList.first; p != nullptr; p = p->next) {
    std::printf("%d (%d, %d)\t", p->sn, p->snBase, p->pending);
  }
  std::printf("\n");
  std::fflush(stdout);
}

// A null pointer prints the size alone.
void DumpBytes(const uint8_t* bytes, int32_t size, int32_t asBinary) {
  std::printf("size: [%d] ", size);
  for (int32_t i = 0; bytes != nullptr && i < size; ++i) {
    if (i % 4 == 0) std::printf("\n");
    if (asBinary) {
      for (int b = 7; b >= 0; --b) std::printf("%d", (bytes[i] >> b) & 1);
      std::printf(" ");
    } else {
      std::printf("%02X ", bytes[i]);
    }
  }
  std::printf("\n--------------\n");
  std::fflush(stdout);
}

}  // namespace pmfecrxlib

// The unity build puts other files after this one.
#undef Msg

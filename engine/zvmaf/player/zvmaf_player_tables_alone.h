// TablesAlone: whether a live input carries program tables and no media. A multiplexer that
// sends its tables but none of the streams they name (its encoder failed or never started, a
// filter passes the tables alone) keeps the demultiplexer's open waiting for streams that never
// come, and the window waited without a word. Once tables have come for kWaitMS with no media
// packet begun, the engine says so, in the words of the reason it gives a file of tables alone;
// once a media packet begins, the word no longer holds and nothing is looked at any more.
//
// The rule works on given counts and times (Look). TablesAloneWatch feeds it the bytes of a
// live input as the demultiplexer reads them, and says what it answers: one line to the
// engine's log, and the state of the input's end point, where the statistics show it. Both are
// used by the one thread that reads the input.
#pragma once

#include <cstdint>

#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"
#include "zvmaf/iostats/zvmaf_iostats_fwd.h"
#include "zvmaf/player/zvmaf_player_media_io.h"

namespace zvmaf {
namespace player {

class TablesAlone {
 public:
  // A live stream's media packets begin many times a second, its tables a few times: three
  // seconds of tables alone are no gap between pictures.
  static constexpr int64_t kWaitMS = 3000;
  static constexpr const char* kWords = "Program Tables but No Media Packets: Waiting for the Streams They Name.";

  enum class Turn {
    kNone,
    // Tables alone for kWaitMS: the word is due.
    kTell,
    // A media packet began after the word: it no longer holds.
    kWithdraw,
  };

  // The counts of table and media packet starts so far, at `nowMS`.
  Turn Look(uint64_t tableStarts, uint64_t mediaStarts, int64_t nowMS);
  // A media packet began: nothing more to look at.
  bool Done() const { return done_; }

 private:
  bool tablesSeen_ = false;
  int64_t firstTableMS_ = 0;
  bool told_ = false;
  bool done_ = false;
};

class TablesAloneWatch {
 public:
  // Lines to `logger`; `input` the statistics node whose first input end point takes the state
  // (may be empty).
  TablesAloneWatch(const SharedPointer<Logger>& logger, const SharedPointer<IOStats>& input);
  TablesAloneWatch(const TablesAloneWatch&) = delete;
  TablesAloneWatch& operator=(const TablesAloneWatch&) = delete;

  // The `read` bytes (a read's result: nothing when not above 0) the demultiplexer was given
  // at `buffer`; answers `read`.
  int64_t Pass(const uint8_t* buffer, int64_t read);

  // An input whose first bytes hold no table is no transport stream these words are for: it is
  // not looked at past them.
  static constexpr uint64_t kBytesWithoutTablesMost = 8 << 20;

 private:
  SharedPointer<Logger> logger_;
  SharedPointer<IOStats> input_;
  TransportCounts counts_;
  uint64_t bytes_ = 0;
  bool looking_ = true;
  TablesAlone rule_;
};

}  // namespace player
}  // namespace zvmaf

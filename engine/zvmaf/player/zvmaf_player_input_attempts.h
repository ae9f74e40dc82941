// How the engine thread goes on after an input failed to give samples. A live input (a
// socket, SRT, RIST) is built again as it always was: at once after a read error, after the
// long wait of a failed build. An on-demand input (a file, or an address no reader serves)
// that has given no media sample since it last did is built again only after a short pause,
// and is given up after a few such attempts: an empty file or an unknown scheme never gives a
// stream, and opening it again at full speed only fills the log and a core. An input a server
// hands out on demand (a web address, HLS, FTP, RTMP) is never given up: its server may be
// away for a while, or a live source behind it restart, and it plays again once it is back.
// Its pause grows with each fruitless attempt to a couple of seconds, so a server that stays
// away is asked, and its failure told, no more often than that.
//
// InputFailureNotes sits between the input's components (reader, demuxer) and the player's
// logger, passing every line on and keeping the last error they gave, so the line that gives
// the input up can say why in their words.
//
// InputAttempts is used by the engine thread alone; the notes take lines from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "zvmaf/common/zvmaf_logger.h"
#include "zvmaf/common/zvmaf_shared_pointer.h"

namespace zvmaf {
namespace player {

class InputAttempts {
 public:
  // Attempts in a row that give no media sample before an on-demand input is given up.
  static constexpr int kMaxFruitless = 3;
  // The pause before an on-demand input that gave nothing is built again.
  static constexpr int64_t kPauseMS = 250;
  // The longest pause before a served input that gave nothing is asked again.
  static constexpr int64_t kMaxServedPauseMS = 2000;

  enum class Input {
    kLive,
    kOnDemand,  // a file, a scheme no reader serves: given up after a few attempts
    kServed,    // an on-demand server's (IsServedOnDemand): asked again for ever
  };

  struct Next {
    bool giveUp = false;
    // How long to wait before the next build: -1 for the live input's own rule.
    int64_t pauseMS = -1;
  };

  // A new round of attempts: a start of the engine thread.
  void Reset();
  // A media sample came: the input gives a stream.
  void Yielded() { yielded_ = true; }
  // The input of this attempt failed (a build, a start or a read); `input` as the input is
  // known now (a reader can tell a file from a socket only once it is open).
  Next Failed(Input input);
  int Fruitless() const { return fruitless_; }

 private:
  bool yielded_ = false;
  int fruitless_ = 0;
};

class InputFailureNotes : public Logger {
 public:
  // Passes every line on to `next` (which may be empty).
  static SharedPointer<InputFailureNotes> Create(const SharedPointer<Logger>& next);

  bool DoLog(LogLevel level, const char* message, int32_t errorValue, const char* errorText) override;

  // The last error line's words, without the component's tags and the line end; empty when
  // none came since the last Forget.
  std::string LastError() const;
  void Forget();

  // A line's words: "ZVMAF:FFMPEG:DEMUXER: Error Obtaining Stream Information.\n" gives
  // "Error Obtaining Stream Information.".
  static std::string WithoutTags(const std::string& line);

 private:
  explicit InputFailureNotes(const SharedPointer<Logger>& next);

  SharedPointer<Logger> next_;
  mutable std::mutex mutex_;
  std::string lastError_;
};

}  // namespace player
}  // namespace zvmaf

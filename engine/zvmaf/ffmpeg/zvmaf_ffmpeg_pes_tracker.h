// zvmaf::FFMPEG::PESTracker: where the PES packets of a transport stream stand, PID by PID,
// and where they break. The program-table parser feeds it every transport packet of the bytes
// the demultiplexer hands FFmpeg, with the packet's position in those bytes; the demultiplexer
// asks it, for each packet FFmpeg hands out, for the breaks of that packet's PES (by its PID and
// the position of its first transport packet, which FFmpeg keeps as the packet's position; a
// seek of FFmpeg's restarts it at the position it went to).
//
// A PES is open while it is not known to have ended: one with a length still short of it, or
// one without (video) whose last packet was not filled out with stuffing, as a multiplexer fills
// out the last packet of a PES.
//
// Breaks: a continuity counter that skips on a PID is packets lost there (or one sent twice,
// whose payload FFmpeg takes twice). The PES they were
// lost from is damaged (the one collected when the skip comes, unless it had ended), and the
// next one to begin has packets lost before it, its references perhaps among them. What the
// input tells (TellBreaks) falls before the next packet: another source marks each PID's next
// PES, and damages the PES a PID was collecting when the new source's first packet of that
// PID goes on with it (the old source's PES with the new one's bytes in it) or when it had not
// ended (the old source's PES cut short); a silence marks each PID's next PES only, since a PES
// whose packets still come after it is whole once they come. An end of input FFmpeg meets
// (TellEndOfInput: the demultiplexer's after a silence) hands out every open PES as it is, and
// FFmpeg skips the rest of one that still comes. The demultiplexer holds such a PES back
// (TakeBreaks tells it which) and the tracker keeps its rest as it comes (TakeRest): whole once
// the PES ends with nothing lost (its length or stuffing ends it, or the next PES on its PID
// begins), cut off where a loss or another source comes first, and then the next PES on that
// PID has lost the one before it. A PES FFmpeg never hands out leaves its marks to the next one
// that it does on the same PID, its damage as packets lost before that one. Bytes alone; one
// thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>

#include "zvmaf/ffmpeg/zvmaf_ffmpeg_ts_packet.h"
#include "zvmaf/media/zvmaf_media_input_break.h"

namespace zvmaf {
namespace FFMPEG {

class PESTracker {
 public:
  // One transport packet, `fedAt` its first byte's offset in the bytes fed.
  void Take(const TSPacket& packet, uint64_t fedAt);
  // The bytes fed from `fed` on are those of `position` on of the stream FFmpeg reads (a seek
  // took it there): what came before tells nothing of them.
  void Restart(uint64_t fed, int64_t position);
  // What the input knew of the bytes after the last packet taken.
  void TellBreaks(const media::InputBreaks& breaks);
  // FFmpeg met an end of input after the last packet taken.
  void TellEndOfInput();
  // The breaks of the PES on `pid` that begins at `position`, with those of the PES before it
  // on that PID that were not asked for; each break is given once. `cut`, when given, tells
  // whether FFmpeg handed this PES out before its end at an end of input, its rest still to
  // come: TakeRest tells what became of it.
  media::InputBreaks TakeBreaks(int32_t pid, int64_t position, bool* cut = nullptr);
  // What became of the rest of the PES on `pid` that TakeBreaks told was cut: still to come;
  // come whole, `rest` then holding the payload bytes after those FFmpeg handed out; or cut off
  // (lost, another source's bytes, or the PID gone), the PES not to be used.
  enum class Rest { kAwaited, kWhole, kCutOff };
  Rest TakeRest(int32_t pid, std::string& rest);
  // Beyond this the rest of a cut PES is not kept: it is cut off.
  static constexpr size_t kRestMost = 8 * 1024 * 1024;

  // How many PES are open, and each of them (its PID, whether its header gave its length).
  int32_t OpenCount() const { return openCount_; }
  void ForEachOpen(const std::function<void(int32_t pid, bool sized)>& visit) const;

 private:
  struct Marked {
    uint64_t start = 0;
    media::InputBreaks breaks;
  };
  struct Stream {
    int lastCC = -1;
    // A PES began on this PID, and where; whether it is still open, and its length still to
    // come (-1 for one without).
    bool collecting = false;
    uint64_t start = 0;
    bool open = false;
    int64_t remaining = -1;
    media::InputBreaks breaks;
    // For the next PES to begin; whether the input told of another source since this PID's
    // last packet.
    media::InputBreaks next;
    bool newSource = false;
    // The PES FFmpeg handed out open at an end of input: its rest while it comes (kAwaited), and
    // whether FFmpeg's packet of it was asked for (the demultiplexer holds that one back).
    Rest rest = Rest::kCutOff;
    bool restAwaited = false;
    bool cutTaken = false;
    std::string restBytes;
    // Ended PES that carry breaks, oldest first.
    std::deque<Marked> ended;
  };

  // The PES the stream collected ends.
  static void End(Stream& stream);
  void SetOpen(Stream& stream, bool open);
  // The rest of the cut PES ended: whole or cut off. One FFmpeg never handed out is lost to
  // the next PES.
  static void EndRest(Stream& stream, Rest rest);

  std::map<int32_t, Stream> streams_;
  int32_t openCount_ = 0;
  // The bytes fed less the stream's position of them.
  int64_t offset_ = 0;
};

}  // namespace FFMPEG
}  // namespace zvmaf

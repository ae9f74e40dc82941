#include "zvmaf/ffmpeg/zvmaf_ffmpeg_pes_tracker.h"

namespace zvmaf {
namespace FFMPEG {

namespace {

// Ended PES with breaks a PID keeps for FFmpeg to hand out; beyond, the oldest two are one.
constexpr size_t kMarkedMost = 64;

const media::InputBreaks kLostBefore{media::InputBreaks::kPacketsLost, 0};
const media::InputBreaks kDamaged{media::InputBreaks::kDamaged, 0};

}  // namespace

void PESTracker::End(Stream& stream) {
  if (stream.collecting && stream.breaks.Any()) {
    if (stream.ended.size() >= kMarkedMost) {
      const media::InputBreaks oldest = stream.ended.front().breaks;
      stream.ended.pop_front();
      stream.ended.front().breaks.Add(oldest);
    }
    stream.ended.push_back(Marked{stream.start, stream.breaks});
  }
  stream.collecting = false;
  stream.breaks = media::InputBreaks();
}

void PESTracker::EndRest(Stream& stream, Rest rest) {
  stream.restAwaited = false;
  stream.rest = rest;
  if (!stream.cutTaken) {
    stream.rest = Rest::kCutOff;
    stream.restBytes.clear();
    stream.next.Add(kLostBefore);
  } else if (rest == Rest::kCutOff) {
    stream.restBytes.clear();
    stream.next.Add(kLostBefore);
  }
}

void PESTracker::SetOpen(Stream& stream, bool open) {
  if (open != stream.open) openCount_ += open ? 1 : -1;
  stream.open = open;
}

void PESTracker::Restart(uint64_t fed, int64_t position) {
  streams_.clear();
  openCount_ = 0;
  offset_ = static_cast<int64_t>(fed) - position;
}

void PESTracker::Take(const TSPacket& packet, uint64_t fedAt) {
  const int32_t pid = packet.pid;
  const uint64_t position = static_cast<uint64_t>(static_cast<int64_t>(fedAt) - offset_);
  if (pid == kTSNullPID || !packet.payloadFlag) return;
  const uint8_t* payload = packet.payload;
  const int64_t size = static_cast<int64_t>(packet.payloadSize);
  auto found = streams_.find(pid);
  if (packet.unitStart) {
    const bool pesStart = size >= 6 && payload[0] == 0 && payload[1] == 0 && payload[2] == 1;
    if (!pesStart) {
      // A table's PID, or a damaged start: nothing to wait for on it.
      if (found != streams_.end()) {
        SetOpen(found->second, false);
        streams_.erase(found);
      }
      return;
    }
    if (found == streams_.end()) found = streams_.emplace(pid, Stream()).first;
  } else if (found == streams_.end()) {
    return;
  }
  Stream& stream = found->second;

  // The counter moves on by one with each packet that carries a payload, and the
  // discontinuity flag sets it anew; across another source's start it tells nothing. A packet
  // sent twice damages its PES too: FFmpeg takes its payload twice.
  const bool discontinuity = packet.hasAdaptation && packet.adaptationSize > 0 && (packet.adaptation[0] & 0x80) != 0;
  const bool skipped = !stream.newSource && stream.lastCC >= 0 && !discontinuity &&
                       packet.continuity != ((stream.lastCC + 1) & 0x0F);
  const bool lost = skipped || packet.transportError;
  const bool firstOfNewSource = stream.newSource;
  stream.newSource = false;
  stream.lastCC = packet.continuity;
  // The rest of a PES FFmpeg handed out as it was, which FFmpeg skips: kept while it comes
  // whole, and whole once the next PES begins.
  if (stream.restAwaited) {
    if (packet.unitStart) {
      EndRest(stream, skipped || firstOfNewSource ? Rest::kCutOff : Rest::kWhole);
    } else if (lost || firstOfNewSource || stream.restBytes.size() + packet.payloadSize > kRestMost) {
      EndRest(stream, Rest::kCutOff);
    } else {
      const int64_t take =
          stream.remaining >= 0 ? std::min<int64_t>(stream.remaining, size) : size;
      stream.restBytes.append(reinterpret_cast<const char*>(packet.payload), static_cast<size_t>(take));
    }
  }

  if (packet.unitStart) {
    // The PES before ends here; its tail may be what was lost, or what another source cut
    // off, unless it had ended.
    if ((skipped || firstOfNewSource) && stream.open) stream.breaks.Add(kDamaged);
    End(stream);
    stream.collecting = true;
    stream.start = position;
    stream.breaks = stream.next;
    stream.next = media::InputBreaks();
    if (skipped) stream.breaks.Add(kLostBefore);
    if (packet.transportError) stream.breaks.Add(kDamaged);
    const int64_t length = (static_cast<int64_t>(payload[4]) << 8) | payload[5];
    stream.remaining = length == 0 ? -1 : length + 6;
  } else if (!stream.collecting) {
    // FFmpeg skips what has no start; the next PES is the first after the loss.
    if (lost) stream.next.Add(kLostBefore);
    return;
  } else {
    if (lost) stream.breaks.Add(kDamaged);
    if (firstOfNewSource) {
      stream.breaks.Add(kDamaged);
      stream.breaks.Add(media::InputBreaks{media::InputBreaks::kNewSource, 0});
    }
  }

  // Stuffing bytes end the adaptation field.
  const bool stuffed =
      packet.hasAdaptation && packet.adaptationSize > 1 && packet.adaptation[packet.adaptationSize - 1] == 0xFF;
  bool open;
  if (stream.remaining >= 0) {
    stream.remaining = std::max<int64_t>(stream.remaining - size, 0);
    open = stream.remaining > 0;
  } else {
    open = !stuffed;
  }
  SetOpen(stream, open);
  // Its length or its stuffing ended the cut PES.
  if (stream.restAwaited && !packet.unitStart && !open) EndRest(stream, Rest::kWhole);
}

void PESTracker::TellBreaks(const media::InputBreaks& breaks) {
  if (!breaks.Any()) return;
  for (auto& entry : streams_) {
    Stream& stream = entry.second;
    stream.next.Add(breaks);
    if (breaks.Has(media::InputBreaks::kNewSource)) stream.newSource = true;
  }
}

void PESTracker::TellEndOfInput() {
  for (auto& entry : streams_) {
    Stream& stream = entry.second;
    // A cut PES whose rest is still awaited was handed out already (FFmpeg skips its rest), and
    // one whose rest came whole waits to be taken.
    if (!stream.open || stream.restAwaited || (stream.cutTaken && stream.rest == Rest::kWhole)) continue;
    stream.restAwaited = true;
    stream.cutTaken = false;
    stream.restBytes.clear();
  }
}

PESTracker::Rest PESTracker::TakeRest(int32_t pid, std::string& rest) {
  rest.clear();
  const auto found = streams_.find(pid);
  if (found == streams_.end()) return Rest::kCutOff;
  Stream& stream = found->second;
  if (stream.restAwaited) return Rest::kAwaited;
  const Rest result = stream.rest;
  rest.swap(stream.restBytes);
  stream.rest = Rest::kCutOff;
  stream.cutTaken = false;
  return result;
}

media::InputBreaks PESTracker::TakeBreaks(int32_t pid, int64_t position, bool* cut) {
  if (cut != nullptr) *cut = false;
  media::InputBreaks breaks;
  const auto found = streams_.find(pid);
  if (found == streams_.end() || position < 0) return breaks;
  Stream& stream = found->second;
  const uint64_t at = static_cast<uint64_t>(position);
  // A PES before this one that was never handed out is a picture lost before it; what it
  // lost itself is no damage of this one.
  const auto take = [&](uint64_t start, media::InputBreaks marks) {
    if (start < at && marks.Has(media::InputBreaks::kDamaged)) {
      marks.kinds = (marks.kinds & ~media::InputBreaks::kDamaged) | media::InputBreaks::kPacketsLost;
    }
    breaks.Add(marks);
  };
  while (!stream.ended.empty() && stream.ended.front().start <= at) {
    take(stream.ended.front().start, stream.ended.front().breaks);
    stream.ended.pop_front();
  }
  // Handed out before its end (an end of input flushed it); the first packet of it FFmpeg
  // hands out is the one held back for its rest.
  if (stream.collecting && stream.start <= at) {
    take(stream.start, stream.breaks);
    stream.breaks = media::InputBreaks();
    if (cut != nullptr && stream.restAwaited && stream.start == at && !stream.cutTaken) {
      stream.cutTaken = true;
      *cut = true;
    }
  }
  return breaks;
}

void PESTracker::ForEachOpen(const std::function<void(int32_t pid, bool sized)>& visit) const {
  for (const auto& entry : streams_) {
    if (entry.second.open) visit(entry.first, entry.second.remaining >= 0);
  }
}

}  // namespace FFMPEG
}  // namespace zvmaf

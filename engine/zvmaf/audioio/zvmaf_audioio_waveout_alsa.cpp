#include "zvmaf/audioio/zvmaf_audioio_waveout_alsa.h"

#include <alsa/asoundlib.h>

#include "zvmaf/common/zvmaf_debug.h"

namespace zvmaf {
namespace audioio {

WaveOut::~WaveOut() { Close(); }

int WaveOut::Open(const std::string& device, uint32_t samplerate, uint64_t queueFrames) {
  Close();
  const std::string name = device.empty() ? "default" : device;
  if (snd_pcm_open(&pcm_, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
    pcm_ = nullptr;
    return MMSYSERR_ERROR;
  }
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  snd_pcm_uframes_t bufferFrames = queueFrames + queueFrames / 2;
  unsigned int rate = samplerate;
  bool ok = snd_pcm_hw_params_any(pcm_, hw) >= 0 &&
            snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
            snd_pcm_hw_params_set_format(pcm_, hw, SND_PCM_FORMAT_S16_LE) >= 0 &&
            snd_pcm_hw_params_set_channels(pcm_, hw, 2) >= 0 &&
            snd_pcm_hw_params_set_rate(pcm_, hw, rate, 0) >= 0 &&
            snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &bufferFrames) >= 0 &&
            snd_pcm_hw_params(pcm_, hw) >= 0;
  if (ok) {
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    // Playback begins with the first queued frames, as a buffer queue does.
    ok = snd_pcm_sw_params_current(pcm_, sw) >= 0 &&
         snd_pcm_sw_params_set_start_threshold(pcm_, sw, 1) >= 0 && snd_pcm_sw_params(pcm_, sw) >= 0;
  }
  if (!ok) {
    Close();
    return MMSYSERR_ERROR;
  }
  framesWritten_ = 0;
  framesQueued_ = 0;
  return MMSYSERR_NOERROR;
}

int WaveOut::PrepareHeader(Header* header) {
  if (pcm_ == nullptr || header == nullptr || header->data == nullptr || header->bufferLength < 4) {
    return MMSYSERR_ERROR;
  }
  header->flags = WHDR_PREPARED;
  header->queued = false;
  return MMSYSERR_NOERROR;
}

void WaveOut::WriteFrom(Header* header) {
  const uint64_t frames = header->bufferLength / 4;
  while (header->writtenFrames < frames) {
    const auto* data = static_cast<const int32_t*>(header->data) + header->writtenFrames;
    const snd_pcm_sframes_t written =
        snd_pcm_writei(pcm_, data, frames - header->writtenFrames);
    if (written == -EPIPE || written == -ESTRPIPE) {
      // An underrun: the queue ran dry. What was lost is lost; start again from here.
      snd_pcm_recover(pcm_, static_cast<int>(written), 1);
      continue;
    }
    if (written < 0) {
      return;  // -EAGAIN: the rest goes out with the next poll.
    }
    header->writtenFrames += static_cast<uint64_t>(written);
    framesWritten_ += static_cast<uint64_t>(written);
  }
}

int WaveOut::Write(Header* header) {
  if (pcm_ == nullptr || header == nullptr || (header->flags & WHDR_PREPARED) == 0) {
    return MMSYSERR_ERROR;
  }
  header->flags &= ~WHDR_DONE;
  header->writtenFrames = 0;
  // Frames go out in queue order: while an earlier buffer still has frames the PCM had no
  // room for, this one waits behind it and Poll writes both in turn.
  const bool inOrder = framesWritten_ == framesQueued_;
  framesQueued_ += header->bufferLength / 4;
  header->endFrame = framesQueued_;
  header->queued = true;
  if (inOrder) {
    WriteFrom(header);
  }
  return MMSYSERR_NOERROR;
}

int64_t WaveOut::PlayedFrames() {
  snd_pcm_sframes_t delay = 0;
  int status = snd_pcm_delay(pcm_, &delay);
  if (status == -EPIPE || status == -ESTRPIPE) {
    snd_pcm_recover(pcm_, status, 1);
    delay = 0;
  } else if (status < 0) {
    return -1;
  }
  if (delay < 0) {
    delay = 0;
  }
  const uint64_t pending = static_cast<uint64_t>(delay) > framesWritten_ ? framesWritten_
                                                                         : static_cast<uint64_t>(delay);
  return static_cast<int64_t>(framesWritten_ - pending);
}

uint64_t WaveOut::GetQueuedFrames() {
  if (pcm_ == nullptr) {
    return 0;
  }
  const int64_t played = PlayedFrames();
  return played < 0 ? 0 : framesQueued_ - static_cast<uint64_t>(played);
}

void WaveOut::Poll(Header* const* headers, int count) {
  if (pcm_ == nullptr) {
    return;
  }
  // Leftovers of buffers written into a full PCM go out first, in queue order.
  for (uint64_t position = framesWritten_; position < framesQueued_;) {
    Header* next = nullptr;
    for (int i = 0; i < count; ++i) {
      Header& h = *headers[i];
      if (h.queued && h.endFrame - h.bufferLength / 4 + h.writtenFrames == position &&
          h.writtenFrames < h.bufferLength / 4) {
        next = &h;
      }
    }
    if (next == nullptr) {
      break;
    }
    const uint64_t before = framesWritten_;
    WriteFrom(next);
    if (framesWritten_ == before) {
      break;
    }
    position = framesWritten_;
  }
  const int64_t played = PlayedFrames();
  if (played < 0) {
    return;
  }
  for (int i = 0; i < count; ++i) {
    Header& h = *headers[i];
    if (h.queued && h.writtenFrames == h.bufferLength / 4 &&
        static_cast<uint64_t>(played) >= h.endFrame) {
      h.flags |= WHDR_DONE;
    }
  }
}

int WaveOut::UnprepareHeader(Header* header) {
  if (header == nullptr) {
    return MMSYSERR_ERROR;
  }
  if (header->queued && (header->flags & WHDR_DONE) == 0) {
    return WAVERR_STILLPLAYING;
  }
  header->flags &= ~WHDR_PREPARED;
  header->queued = false;
  return MMSYSERR_NOERROR;
}

int WaveOut::Pause() {
  if (pcm_ == nullptr) {
    return MMSYSERR_ERROR;
  }
  // A PCM that cannot pause is simply left running; Reset drops what it holds.
  snd_pcm_pause(pcm_, 1);
  return MMSYSERR_NOERROR;
}

int WaveOut::Reset() {
  if (pcm_ == nullptr) {
    return MMSYSERR_ERROR;
  }
  const int status = snd_pcm_drop(pcm_);
  if (status == -EAGAIN || status == -EBUSY) {
    return WAVERR_STILLPLAYING;
  }
  framesWritten_ = 0;
  framesQueued_ = 0;
  return status < 0 ? MMSYSERR_ERROR : MMSYSERR_NOERROR;
}

int WaveOut::Close() {
  if (pcm_ == nullptr) {
    return MMSYSERR_NOERROR;
  }
  // The handle is gone after the call whatever it answers.
  const int status = snd_pcm_close(pcm_);
  pcm_ = nullptr;
  return status < 0 ? MMSYSERR_ERROR : MMSYSERR_NOERROR;
}

}  // namespace audioio
}  // namespace zvmaf

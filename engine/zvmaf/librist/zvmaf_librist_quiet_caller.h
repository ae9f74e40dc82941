// When a RIST receiver that calls its sender with a secret asks that sender again without
// one. A sender that cannot read the caller's packets (it has another key, or none) answers
// nothing at all, so the caller alone cannot tell it from a sender that is not there; asked by a
// probe without the secret, the same sender answers, with packets of its own key or with none,
// and so tells which. A probe begins once the caller has heard nothing for kQuietMS (no block
// read, no packet that could not be read), ends once it has an answer or after kProbeMS, and
// the next begins kEveryMS after the one before began. Whatever the caller hears ends a probe,
// and the probe's answer goes unsaid: the sender is reading the caller after all.
//
// Times are the caller's clock; the endpoint's worker alone calls it. Private to the librist
// sources.
#pragma once

#include <cstdint>

namespace zvmaf {
namespace librist {
namespace internals {

class QuietCaller {
 public:
  // Longer than a sender takes to answer a caller it can read (its first packets come within
  // a round trip of the caller's first report), short enough to name a wrong key in a few
  // seconds.
  static constexpr int64_t kQuietMS = 2000;
  // librist's sender answers a new peer within a round trip or two.
  static constexpr int64_t kProbeMS = 3000;
  // A probe makes the sender send its stream for a while: once in a while is enough, as the
  // report it leads to is repeated at most that often.
  static constexpr int64_t kEveryMS = 10000;

  enum class Step { kNone, kBegin, kEnd };

  explicit QuietCaller(int64_t startMS) : heardMS_(startMS) {}

  // The caller heard its sender at `nowMS`.
  void Heard(int64_t nowMS);
  // What to do with the probe at `nowMS`; `probing` while one runs, `answered` once it has an
  // answer to give (which is given when kEnd follows, unless the caller heard its sender).
  Step Next(int64_t nowMS, bool probing, bool answered);
  // Whether the answer of the probe that kEnd ends is to be given.
  bool AnswerStands() const { return answerStands_; }

 private:
  int64_t heardMS_;
  bool heardWhileProbing_ = false;
  bool probed_ = false;
  int64_t probeBeganMS_ = 0;
  bool answerStands_ = false;
};

}  // namespace internals
}  // namespace librist
}  // namespace zvmaf

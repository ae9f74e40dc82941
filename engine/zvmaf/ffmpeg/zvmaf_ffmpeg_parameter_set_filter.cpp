/*
 * Rebuilds IDR access units so that the stream's parameter sets stand in front of the picture.
 * Each call first brings the stored sets in line with the extradata, then sorts the packet's NAL
 * units by type, and copies into `out` only if a key-frame packet has an IDR but no set. A
 * countdown kept between calls delays this for streams that have been sending their own sets, so
 * one filter must see one stream's packets in order.
 */
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_parameter_set_filter.h"

#include <cstring>

#include "media/zvmaf_media.pb.h"
#include "zvmaf/common/zvmaf_log.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_demuxer_report.h"

namespace zvmaf {
namespace FFMPEG {

namespace {

struct UnitTypes {
  int idr;
  int idrLP;  // -1: none
  int sps;
  int pps;
  int delimiter;
};

// NAL unit type numbers of H.265 and H.264; any type other than HEVC gets the H.264 ones.
UnitTypes TypesOf(int32_t videoType) {
  if (videoType == media::proto::VIDEO_TYPE_HEVC) return {19, 20, 33, 34, 35};
  return {5, -1, 7, 8, 9};
}

bool Usable(const media::NALDesc& unit) { return unit.start != nullptr && unit.size > 0 && unit.type != 0; }

}  // namespace

ParameterSetFilter::Result ParameterSetFilter::Apply(const uint8_t* extraData, int extraDataSize, const uint8_t* data,
                                                     int size, int32_t videoType, bool& keyFrame,
                                                     AVReAllocHelper& out, const SharedPointer<Logger>& logger) {
  const UnitTypes types = TypesOf(videoType);

  const size_t extraLength = extraDataSize > 0 ? static_cast<size_t>(extraDataSize) : 0;
  if (parameterSetExtraData_.size() != extraLength ||
      std::memcmp(parameterSetExtraData_.data(), extraData, extraLength) != 0) {
    // The descriptors point into the string, so they are dropped before it is reassigned. After a
    // failed parse the copy is emptied too, so the same extradata is parsed again with the next
    // packet.
    parameterSetCountDown_ = -1;
    parameterSets_.clear();
    parameterSetExtraData_.assign(reinterpret_cast<const char*>(extraData), extraLength);
    if (media::NALFinder::Find(parameterSets_, parameterSetExtraData_.data(), extraLength, videoType) != 0) {
      ZVMAF_LOG_ERROR(logger, "%s: Error Parsing Sequence Parameter Set.\n", ZVMAF_DEMUXER_TAG);
      parameterSets_.clear();
      parameterSetExtraData_.clear();
    }
  }

  media::NALFinder::List units;
  if (media::NALFinder::Find(units, data, static_cast<uint64_t>(size), videoType) != 0) {
    ZVMAF_LOG_ERROR(logger, "%s: Error Parsing NAL Units.\n", ZVMAF_DEMUXER_TAG);
    units.clear();
  }
  bool hasIDR = false, hasIDRLP = false, hasSPS = false, hasPPS = false;
  for (const media::NALDesc& unit : units) {
    if (unit.start == nullptr || unit.size == 0) {
      ZVMAF_LOG_ERROR(logger, "%s: Invalid NAL Unit: nal=%p Size=%llu Type=%d\n", ZVMAF_DEMUXER_TAG,
                      static_cast<const void*>(unit.start), static_cast<unsigned long long>(unit.size),
                      unit.type);
      continue;
    }
    hasIDR |= unit.type == types.idr;
    hasIDRLP |= unit.type == types.idrLP;
    hasSPS |= unit.type == types.sps;
    hasPPS |= unit.type == types.pps;
  }

  // Only key frames get past this point; SPS and PPS together raise the flag, while an IDR unit
  // alone does not.
  if (hasSPS && hasPPS && !keyFrame) {
    keyFrame = true;
    if (units.empty()) return Result::kUnchanged;
  } else if (!(keyFrame && !units.empty())) {
    return Result::kUnchanged;
  }

  // One unit of the same type as a stored set is enough; the contents are not compared.
  bool foundAny = false;
  for (const media::NALDesc& unit : units) {
    if (!Usable(unit)) continue;
    for (const media::NALDesc& set : parameterSets_) {
      if (Usable(set) && set.type == unit.type) foundAny = true;
    }
  }
  if (!hasIDR && !hasIDRLP) return Result::kUnchanged;

  // Each IDR with sets raises the count, up to 5, and each without lowers it. After three with
  // sets it is 3: the next two without pass unchanged (2, 1), and the third reaches 0 and is
  // injected. At 0 or -1 injection is immediate.
  if (foundAny) {
    if (parameterSetCountDown_ <= 0) {
      parameterSetCountDown_ = 1;
    } else if (parameterSetCountDown_ <= 4) {
      ++parameterSetCountDown_;
    }
    return Result::kUnchanged;
  }
  if (parameterSetCountDown_ > 0) {
    --parameterSetCountDown_;
    if (parameterSetCountDown_ > 0) return Result::kUnchanged;
  }

  bool setsIn = false;
  for (const media::NALDesc& unit : units) {
    if (!Usable(unit)) continue;
    if (!setsIn) {
      // An access unit delimiter has to stay first, so the sets wait for the next usable unit.
      if (unit.type == types.delimiter) {
        ZVMAF_LOG_ERROR(logger, "%s: FIXME: Invalid State.\n", ZVMAF_DEMUXER_TAG);
      } else {
        bool appended = false;
        for (const media::NALDesc& set : parameterSets_) {
          if (!Usable(set)) continue;
          appended = out.Append(set.start, set.size);
          if (!appended) {
            ZVMAF_LOG_ERROR(logger, "%s: Allocating Memory.\n", ZVMAF_DEMUXER_TAG);
            return Result::kDropped;
          }
        }
        setsIn = appended;
      }
    }
    if (!out.Append(unit.start, unit.size)) {
      ZVMAF_LOG_ERROR(logger, "%s: Allocating Memory.\n", ZVMAF_DEMUXER_TAG);
      return Result::kDropped;
    }
  }
  // Without a usable stored set, `out` holds just a copy of the units, and the packet itself is to
  // be used.
  return setsIn ? Result::kInjected : Result::kUnchanged;
}

}  // namespace FFMPEG
}  // namespace zvmaf

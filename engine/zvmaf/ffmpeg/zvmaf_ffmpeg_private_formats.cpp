#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private_formats.h"

#include "common/zvmaf_common.pb.h"
#include "ffmpeg/zvmaf_ffmpeg.pb.h"
#include "zvmaf/common/zvmaf_debug.h"
#include "zvmaf/common/zvmaf_string.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_dynloader.h"
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_private.h"

namespace zvmaf {
namespace FFMPEG {
namespace Private {

namespace {

using ::zvmaf::ffmpeg::proto::FormatItem;
using ::zvmaf::ffmpeg::proto::FormatList;

// Both format kinds have the same two names; FFmpeg iterates them with an opaque cursor.
template <typename Format>
bool FillFormatList(FormatList* list, const Format* (*iterate)(void**)) {
  void* cursor = nullptr;
  for (const Format* format = iterate(&cursor); format != nullptr; format = iterate(&cursor)) {
    FormatItem* item = list->add_format();
    if (item == nullptr) {
      return false;
    }
    if (format->name != nullptr) {
      item->set_short_name(format->name);
    }
    if (format->long_name != nullptr) {
      item->set_long_name(format->long_name);
    }
  }
  return true;
}

void FormatListToText(std::string& text, const FormatList& list, const char* heading) {
  text = "ZVMAF::FFMPEG::PRIVATE:";
  text += heading;
  text += "\n";
  for (int i = 0; i < list.format_size(); ++i) {
    String::CatF(text, "    %d: '%s' '%s'\n", i, list.format(i).short_name().c_str(),
                 list.format(i).long_name().c_str());
  }
}

int PrintText(FILE* stream, const std::string& text, int result) {
  std::fprintf(stream, "%s", text.c_str());
  std::fflush(stream);
  return result;
}

}  // namespace

int GetInputFormatList(FormatList* list) {
  if (list == nullptr) {
    return 0;
  }
  list->Clear();
  (void)LibraryInit(true);
  if (ffmpeg.av_demuxer_iterate == nullptr) {
    ZVMAF_ERROR_PRINTF("Unable to Load FFMPEG Library.\n");
    return 0;
  }
  if (!FillFormatList<AVInputFormat>(list, ffmpeg.av_demuxer_iterate)) {
    ZVMAF_ERROR_PRINTF("Allocating List Item.\n");
    list->Clear();
    return 0;
  }
  return 1;
}

int GetOutputFormatList(FormatList* list) {
  if (list == nullptr) {
    return 0;
  }
  list->Clear();
  (void)LibraryInit(true);
  if (ffmpeg.av_muxer_iterate == nullptr) {
    ZVMAF_ERROR_PRINTF("Unable to Load FFMPEG Library.\n");
    return 0;
  }
  if (!FillFormatList<AVOutputFormat>(list, ffmpeg.av_muxer_iterate)) {
    ZVMAF_ERROR_PRINTF("Allocating List Item.\n");
    list->Clear();
    return 0;
  }
  return 1;
}

int GetInputFormatList(std::string& text) {
  FormatList list;
  const int result = GetInputFormatList(&list);
  FormatListToText(text, list, " FMPEG Input Format List:");
  return result;
}

int GetOutputFormatList(std::string& text) {
  FormatList list;
  const int result = GetOutputFormatList(&list);
  FormatListToText(text, list, " FMPEG Output Format List:");
  return result;
}

int GetInputFormatList(FILE* stream) {
  std::string text;
  const int result = GetInputFormatList(text);
  return PrintText(stream, text, result);
}

int GetOutputFormatList(FILE* stream) {
  std::string text;
  const int result = GetOutputFormatList(text);
  return PrintText(stream, text, result);
}

Status AVDictionaryToKeyValuePairs(const AVDictionary* dictionary, ::zvmaf::proto::KeyValuePairs* pairs) {
  if (pairs == nullptr) {
    return STATUS_NULL_POINTER_DEREFERENCE;
  }
  pairs->Clear();
  if (dictionary == nullptr) {
    return STATUS_SUCCESS;
  }
  const AVDictionaryEntry* entry = nullptr;
  while ((entry = ffmpeg.av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
    if (String::IsEmpty(entry->key)) {
      continue;
    }
    ::zvmaf::proto::KeyValuePair* pair = pairs->add_kvpair();
    if (pair == nullptr) {
      return STATUS_INSUFFICIENT_MEMORY;
    }
    pair->set_key(entry->key);
    if (pair->key() != entry->key) {
      return STATUS_INSUFFICIENT_MEMORY;
    }
    if (!String::IsEmpty(entry->value)) {
      pair->set_value(entry->value);
      if (pair->value() != entry->value) {
        return STATUS_INSUFFICIENT_MEMORY;
      }
    }
  }
  return STATUS_SUCCESS;
}

int64_t TimeStampToAVTime(const TimeStamp& timeStamp, const AVRational& timeBase) {
  const int64_t value = timeStamp.GetValueIn(TimeBase(timeBase.num, timeBase.den));
  return TimeStamp::IsValidValue(value) ? value : AV_NOPTS_VALUE;
}

int64_t AVTimeToMilliseconds(int64_t ticks, const AVRational& timeBase) {
  const TimeStamp stamp(ticks, timeBase.num, timeBase.den);
  const int64_t value = stamp.GetValueIn(kTimeBaseMilliSeconds);
  return TimeStamp::IsValidValue(value) ? value : AV_NOPTS_VALUE;
}

}  // namespace Private
}  // namespace FFMPEG
}  // namespace zvmaf

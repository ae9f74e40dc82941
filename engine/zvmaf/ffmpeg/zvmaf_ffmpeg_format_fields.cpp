/*
 * Hangs one checked record on a format context's `opaque` pointer, finds it again and frees it;
 * attaching twice returns the same record, and detaching twice does nothing the second time.
 */
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_format_fields.h"

#include "zvmaf/common/zvmaf_debug.h"

namespace zvmaf {
namespace FFMPEG {

FormatFields::~FormatFields() {
  CheckMagicOrDie();
  magic_ = 0;
}

void FormatFields::CheckMagicOrDie() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

const StreamFields* FormatFields::FindStream(int index) const {
  // find, not operator[], so that asking about a stream leaves no empty entry behind.
  const auto it = streams_.find(index);
  return it != streams_.end() ? &it->second : nullptr;
}

const ProgramFields* FormatFields::FindProgram(int id) const {
  const auto it = programs_.find(id);
  return it != programs_.end() ? &it->second : nullptr;
}

FormatFields* GetFormatFields(AVFormatContext* context) {
  if (context == nullptr || context->opaque == nullptr) {
    return nullptr;
  }
  FormatFields* fields = static_cast<FormatFields*>(context->opaque);
  fields->CheckMagicOrDie();
  return fields;
}

const FormatFields* GetFormatFields(const AVFormatContext* context) {
  return GetFormatFields(const_cast<AVFormatContext*>(context));
}

FormatFields* AttachFormatFields(AVFormatContext* context) {
  if (context == nullptr) {
    return nullptr;
  }
  FormatFields* fields = GetFormatFields(context);
  if (fields == nullptr) {
    fields = new FormatFields();
    context->opaque = fields;
  }
  return fields;
}

void DetachFormatFields(AVFormatContext* context) {
  FormatFields* fields = GetFormatFields(context);
  if (fields != nullptr) {
    // Cleared before the delete, so the context does not point at a freed record and a later
    // attach makes a new one.
    context->opaque = nullptr;
    delete fields;
  }
}

}  // namespace FFMPEG
}  // namespace zvmaf

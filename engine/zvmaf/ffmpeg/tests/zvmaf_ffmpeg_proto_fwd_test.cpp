// The FFmpeg schema's forward header names every top-level message and enum of the schema
// and nothing else, each as what the generated header makes of it.
#include "zvmaf/ffmpeg/zvmaf_ffmpeg_proto_fwd.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "ffmpeg/zvmaf_ffmpeg.pb.h"
#include "zvmaf_schema_names.h"

namespace {

#define CHECK_FFMPEG_MESSAGE_(M) \
  static_assert(std::is_base_of_v<google::protobuf::Message, ::zvmaf::ffmpeg::proto::M>);
ZVMAF_FFMPEG_PROTO_MESSAGES_(CHECK_FFMPEG_MESSAGE_)

TEST(FFmpegProtoForwardHeader, NamesEveryMessageAndEnumOfTheSchema) {
  const google::protobuf::FileDescriptor* file = zvmaf::ffmpeg::proto::FormatList::descriptor()->file();
  EXPECT_EQ((zvmaf_test::SchemaNames{ZVMAF_FFMPEG_PROTO_MESSAGES_(ZVMAF_TEST_SCHEMA_NAME_)}),
            zvmaf_test::SchemaMessageNames(file));
  EXPECT_EQ((zvmaf_test::SchemaNames{ZVMAF_FFMPEG_PROTO_ENUMS_(ZVMAF_TEST_SCHEMA_NAME_)}),
            zvmaf_test::SchemaEnumNames(file));
}

}  // namespace

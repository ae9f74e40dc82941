// The media schema's forward header names every top-level message and enum of the schema
// and nothing else, each as what the generated header makes of it.
#include "zvmaf/media/zvmaf_media_proto_fwd.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "media/zvmaf_media.pb.h"
#include "zvmaf_schema_names.h"

namespace {

#define CHECK_MEDIA_MESSAGE_(M) \
  static_assert(std::is_base_of_v<google::protobuf::Message, ::zvmaf::media::proto::M>);
#define CHECK_MEDIA_ENUM_(E) \
  static_assert(std::is_same_v<std::underlying_type_t<::zvmaf::media::proto::E>, int>);
ZVMAF_MEDIA_PROTO_MESSAGES_(CHECK_MEDIA_MESSAGE_)
ZVMAF_MEDIA_PROTO_ENUMS_(CHECK_MEDIA_ENUM_)

TEST(MediaProtoForwardHeader, NamesEveryMessageAndEnumOfTheSchema) {
  const google::protobuf::FileDescriptor* file = zvmaf::media::proto::SampleDesc::descriptor()->file();
  EXPECT_EQ((zvmaf_test::SchemaNames{ZVMAF_MEDIA_PROTO_MESSAGES_(ZVMAF_TEST_SCHEMA_NAME_)}),
            zvmaf_test::SchemaMessageNames(file));
  EXPECT_EQ((zvmaf_test::SchemaNames{ZVMAF_MEDIA_PROTO_ENUMS_(ZVMAF_TEST_SCHEMA_NAME_)}),
            zvmaf_test::SchemaEnumNames(file));
}

}  // namespace

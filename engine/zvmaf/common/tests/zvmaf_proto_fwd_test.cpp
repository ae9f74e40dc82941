// The forward headers of the foundation's schemas name every top-level message and enum of
// their schema and nothing else, each as what the generated header makes of it.
#include "zvmaf/common/zvmaf_common_proto_fwd.h"
#include "zvmaf/common/zvmaf_uri_proto_fwd.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "common/zvmaf_common.pb.h"
#include "common/zvmaf_uri.pb.h"
#include "zvmaf_schema_names.h"

namespace {

using zvmaf_test::SchemaEnumNames;
using zvmaf_test::SchemaMessageNames;
using zvmaf_test::SchemaNames;

// Checked at compile time. The base class test needs the complete type, so the generated header
// has to be included as well.
#define CHECK_COMMON_MESSAGE_(M) \
  static_assert(std::is_base_of_v<google::protobuf::Message, ::zvmaf::proto::M>);
// An enum can be declared ahead only with a fixed underlying type, which has to match the
// generated one.
#define CHECK_COMMON_ENUM_(E) \
  static_assert(std::is_same_v<std::underlying_type_t<::zvmaf::proto::E>, int>);
ZVMAF_COMMON_PROTO_MESSAGES_(CHECK_COMMON_MESSAGE_)
ZVMAF_COMMON_PROTO_ENUMS_(CHECK_COMMON_ENUM_)
ZVMAF_URI_PROTO_MESSAGES_(CHECK_COMMON_MESSAGE_)
ZVMAF_URI_PROTO_ENUMS_(CHECK_COMMON_ENUM_)

TEST(ProtoForwardHeaders, CommonNamesEveryMessageAndEnumOfItsSchema) {
  // Any message of the schema would do here; it only leads to the file's descriptor.
  const google::protobuf::FileDescriptor* file = zvmaf::proto::Quotient::descriptor()->file();
  // The extra parentheses keep the commas of the braced list from splitting the macro's arguments.
  EXPECT_EQ((SchemaNames{ZVMAF_COMMON_PROTO_MESSAGES_(ZVMAF_TEST_SCHEMA_NAME_)}),
            SchemaMessageNames(file));
  EXPECT_EQ((SchemaNames{ZVMAF_COMMON_PROTO_ENUMS_(ZVMAF_TEST_SCHEMA_NAME_)}), SchemaEnumNames(file));
}

// Compared in both directions: a name left out of the list fails just as a surplus one does.
TEST(ProtoForwardHeaders, URINamesEveryMessageAndEnumOfItsSchema) {
  const google::protobuf::FileDescriptor* file = zvmaf::proto::ParsedURI::descriptor()->file();
  EXPECT_EQ((SchemaNames{ZVMAF_URI_PROTO_MESSAGES_(ZVMAF_TEST_SCHEMA_NAME_)}), SchemaMessageNames(file));
  EXPECT_EQ((SchemaNames{ZVMAF_URI_PROTO_ENUMS_(ZVMAF_TEST_SCHEMA_NAME_)}), SchemaEnumNames(file));
}

}  // namespace

// The forward header of the socket schema names every top-level message and enum of the
// schema and nothing else, each as what the generated header makes of it.
#include "zvmaf/io/zvmaf_socketio_proto_fwd.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "iostats/zvmaf_socketio.pb.h"
#include "zvmaf_schema_names.h"

namespace {

using zvmaf_test::SchemaEnumNames;
using zvmaf_test::SchemaMessageNames;
using zvmaf_test::SchemaNames;

#define CHECK_SOCKETIO_MESSAGE_(M) \
  static_assert(std::is_base_of_v<google::protobuf::Message, ::zvmaf::socketio::proto::M>);
#define CHECK_SOCKETIO_ENUM_(E) \
  static_assert(std::is_same_v<std::underlying_type_t<::zvmaf::socketio::proto::E>, int>);
ZVMAF_SOCKETIO_PROTO_MESSAGES_(CHECK_SOCKETIO_MESSAGE_)
ZVMAF_SOCKETIO_PROTO_ENUMS_(CHECK_SOCKETIO_ENUM_)

TEST(ProtoForwardHeaders, SocketIONamesEveryMessageAndEnumOfItsSchema) {
  const google::protobuf::FileDescriptor* file =
      zvmaf::socketio::proto::SocketConfig::descriptor()->file();
  EXPECT_EQ((SchemaNames{ZVMAF_SOCKETIO_PROTO_MESSAGES_(ZVMAF_TEST_SCHEMA_NAME_)}),
            SchemaMessageNames(file));
  EXPECT_EQ((SchemaNames{ZVMAF_SOCKETIO_PROTO_ENUMS_(ZVMAF_TEST_SCHEMA_NAME_)}),
            SchemaEnumNames(file));
}

}  // namespace

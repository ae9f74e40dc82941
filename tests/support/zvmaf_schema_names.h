// The top-level message and enum names of a schema file, and those a forward header lists,
// for the tests that hold each forward header (zvmaf_*_proto_fwd.h) to its schema.
#pragma once

#include <google/protobuf/descriptor.h>

#include <set>
#include <string>

namespace zvmaf_test {

using SchemaNames = std::set<std::string>;

inline SchemaNames SchemaMessageNames(const google::protobuf::FileDescriptor* file) {
  SchemaNames names;
  for (int i = 0; i < file->message_type_count(); ++i) names.insert(file->message_type(i)->name());
  return names;
}

inline SchemaNames SchemaEnumNames(const google::protobuf::FileDescriptor* file) {
  SchemaNames names;
  for (int i = 0; i < file->enum_type_count(); ++i) names.insert(file->enum_type(i)->name());
  return names;
}

}  // namespace zvmaf_test

// The names of an X-macro list of a forward header, for a SchemaNames initializer.
#define ZVMAF_TEST_SCHEMA_NAME_(N) #N,

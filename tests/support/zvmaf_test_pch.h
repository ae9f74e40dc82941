// The headers every test program shares, compiled once (zvmaf_test_pch) and reused by all of
// them: GoogleTest, the protobuf runtime behind the generated schemas, the boost pieces the
// foundation's headers use, and the standard headers the tests use most.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <google/protobuf/arena.h>
#include <google/protobuf/extension_set.h>
#include <google/protobuf/generated_enum_reflection.h>
#include <google/protobuf/generated_message_reflection.h>
#include <google/protobuf/generated_message_util.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/message.h>
#include <google/protobuf/repeated_field.h>
#include <google/protobuf/unknown_field_set.h>

#include <boost/numeric/conversion/cast.hpp>
#include <boost/thread/shared_mutex.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <list>
#include <string>
#include <thread>
#include <vector>

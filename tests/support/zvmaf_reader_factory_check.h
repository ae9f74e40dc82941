// The check the reader factory's tests make of a URL: opened through the factory (standard
// error captured), it gives the expected status and failure text and, for a transport's
// scheme, the transport's reader as newReader exactly when it opened.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "zvmaf/io/zvmaf_reader_factory.h"

namespace zvmaf_test {

// A URL, the factory's answer for it and its failure text (empty for a success).
struct FactoryCase {
  std::string url;
  zvmaf::Status status;
  std::string details;
};

// Opens `c.url` into `result` and checks the answer and the text; returns what went to
// standard error meanwhile.
inline std::string OpenThroughFactory(const FactoryCase& c, zvmaf::Reader::Factory::OpenResult& result) {
  zvmaf::Reader::OpenParams params;
  params.url = c.url;
  testing::internal::CaptureStderr();
  EXPECT_EQ(zvmaf::Reader::Factory::Create(result, params), c.status) << c.url;
  std::string console = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result.details, c.details) << c.url;
  return console;
}

// OpenThroughFactory, and newReader a `ConcreteReader` exactly when the URL opened.
template <class ConcreteReader>
std::string ExpectFactoryOpens(const FactoryCase& c, zvmaf::Reader::Factory::OpenResult& result) {
  std::string console = OpenThroughFactory(c, result);
  const bool opened = c.status == zvmaf::STATUS_SUCCESS;
  EXPECT_EQ(result.As<ConcreteReader>().HasObject(), opened) << c.url;
  EXPECT_EQ(result.newReader.HasObject(), opened) << c.url;
  if (opened) {
    EXPECT_EQ(result.newReader.Get(), result.As<ConcreteReader>().Get()) << c.url;
  }
  return console;
}

}  // namespace zvmaf_test

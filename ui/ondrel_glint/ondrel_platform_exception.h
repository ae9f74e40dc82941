// PlatformException: how a failed host-API call reaches the UI. It carries the plugin's error
// code (never null), its message (text or null) and its details (any codec value).
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "glint/glint_value.h"

namespace ondrel_glint {

class PlatformException : public std::exception {
 public:
  PlatformException(std::string code, std::optional<std::string> message = std::nullopt,
                    glint::Value details = glint::Value());

  const std::string& code() const { return code_; }
  const std::optional<std::string>& message() const { return message_; }
  const glint::Value& details() const { return details_; }

  // "PlatformException(code, message, details)", as the debug log shows it.
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string code_;
  std::optional<std::string> message_;
  glint::Value details_;
  std::string text_;
};

// A short text of any codec value, for log lines ("null", "[1, a]").
std::string DescribeValue(const glint::Value& value);

}  // namespace ondrel_glint

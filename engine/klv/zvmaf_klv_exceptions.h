// How the KLV decoder reports malformed input: InvalidKLVPacket for bytes that do not form a
// packet, InvalidDictionary for a dictionary entry the decoder cannot use. The player's data
// decoder catches KLVException and drops what it could not decode.
#pragma once

#include <exception>

namespace zvmaf {
namespace klv {

class KLVException : public std::exception {};

class InvalidKLVPacket : public KLVException {
 public:
  // `message` must outlive the exception (the decoder passes literals).
  explicit InvalidKLVPacket(const char* message) : message_(message) {}
  const char* what() const noexcept override { return message_; }

 private:
  const char* message_;
};

class InvalidDictionary : public KLVException {
 public:
  explicit InvalidDictionary(const char* message) : message_(message) {}
  const char* what() const noexcept override { return message_; }

 private:
  const char* message_;
};

}  // namespace klv
}  // namespace zvmaf

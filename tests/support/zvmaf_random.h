// Random bytes and secrets for tests, from OpenSSL's generator: a passphrase or key that no
// test writes down, so a test that finds one in a log, a file or a packet knows where it came
// from. A draw that fails is a failure of the test, with an empty result.
#pragma once

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <cstddef>
#include <string>

#include "zvmaf_hex.h"

namespace zvmaf_test {

inline std::string RandomBytes(size_t size) {
  std::string bytes(size, '\0');
  if (size != 0 && RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(size)) != 1) {
    ADD_FAILURE() << "OpenSSL gave no random bytes";
    bytes.clear();
  }
  return bytes;
}

// `size` random bytes as lower-case hexadecimal text (twice as many characters).
inline std::string RandomHex(size_t size) { return Hex(RandomBytes(size)); }

// `length` random letters and digits, without the ones easily mistaken for each other.
inline std::string RandomSecret(size_t length = 24) {
  static const char kAlphabet[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::string secret;
  for (unsigned char byte : RandomBytes(length)) secret += kAlphabet[byte % (sizeof(kAlphabet) - 1)];
  return secret;
}

}  // namespace zvmaf_test

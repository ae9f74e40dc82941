// Small framework utilities: hexadecimal text to bytes, the boolean words behind the
// engine's yes/no tests, dotted IPv4 address texts, a bit-rate formula over a tick rate and
// a reallocation that keeps only the head of a block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zvmaf/common/zvmaf_array.h"
#include "zvmaf/common/zvmaf_quotient.h"

namespace zvmaf {

// Hexadecimal pairs (no prefix, separators or white space) to bytes. True when every pair
// was valid; on failure the text output holds the bytes up to the faulty pair.
// The array output holds length / 2 bytes; bytes that no valid pair wrote are zero.
bool AsciiHexToBinaryDataActual(Array<unsigned char>& out, const char* src, size_t length);
bool AsciiHexToBinaryData(Array<unsigned char>& out, const char* src, size_t length);
bool AsciiHexToBinaryData(Array<unsigned char>& out, const std::string& src);
bool AsciiHexToBinaryData(Array<unsigned char>& out, const char* src);
bool AsciiHexToBinaryDataActual(std::string& out, const char* src, size_t length);
bool AsciiHexToBinaryData(std::string& out, const char* src, size_t length);
bool AsciiHexToBinaryData(std::string& out, const std::string& src);
bool AsciiHexToBinaryData(std::string& out, const char* src);

// With the default true only a false word gives false; with the default false only a true
// word gives true. A null text gives the default.
bool ParseBoolWord(bool defaultValue, const char* text);
bool ParseBoolWord(bool defaultValue, const std::string& text);

// out = the array's bytes, zero bytes included.
void ToBinaryString(std::string& out, const Array<unsigned char>& array);

// `address` in host order, the first octet in the most significant byte.
void IPv4AddressToString(std::string& out, uint32_t address);
std::string IPv4AddressToString(uint32_t address);
void IPv4AddressAndPortToString(std::string& out, uint32_t address, uint16_t port);
std::string IPv4AddressAndPortToString(uint32_t address, uint16_t port);

// bytes * 8 * numerator / (duration * denominator), or -1 for an invalid rate, a duration
// that is not positive or a negative byte count.
int64_t BitsPerSecond(int64_t bytes, int64_t duration, int32_t numerator, int32_t denominator);
int64_t BitsPerSecond(int64_t bytes, int64_t duration, const Quotient& rate);

// Reallocates to `size`, keeping only the first four bytes of the old contents.
void* ReallocDiscard(void* pointer, size_t size);

}  // namespace zvmaf

/*
 * Gives the process its one platform object, made and checked against the interface's token on
 * first use.
 */
#include "ondrel_glint/ondrel_glint_platform_interface.h"

#include "ondrel_glint/ondrel_glint_messor.h"

namespace ondrel_glint {

PlatformInterface::PlatformInterface(const void* token) : token_(token) {}
PlatformInterface::~PlatformInterface() = default;

const void* OndrelGlintPlatform::Token() {
  // Only the address matters, as Verify compares pointers; the value is never read.
  static const int token = 0;
  return &token;
}

// Every implementation passes the token on through here, so deriving from this class is enough to
// match it.
OndrelGlintPlatform::OndrelGlintPlatform() : PlatformInterface(Token()) {}

OndrelGlintPlatform& OndrelGlintPlatform::instance() {
  // Never destroyed: calls may still be answered while the process ends.
  static OndrelGlintPlatform* const instance = [] {
    OndrelGlintPlatform* made = new OndrelGlintMessor();
    return Verify(*made, Token()) ? made : nullptr;
  }();
  return *instance;
}

OndrelGlintMessor::OndrelGlintMessor() = default;

}  // namespace ondrel_glint

// The reader factory's qvtp:// scheme: registered by this transport, so the foundation
// includes no transport.
#pragma once

namespace zvmaf {
namespace koviqvtp {

// Makes the reader factory open qvtp:// URLs with this transport's reader; runs at load.
void RegisterReaders();

}  // namespace koviqvtp
}  // namespace zvmaf

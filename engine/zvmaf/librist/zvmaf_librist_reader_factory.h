// The reader factory's rist:// scheme: registered by this transport, so the foundation
// includes no transport.
#pragma once

namespace zvmaf {
namespace librist {

// Makes the reader factory open rist:// URLs with this transport's reader; runs at load.
void RegisterReaders();

}  // namespace librist
}  // namespace zvmaf

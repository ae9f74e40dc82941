// The reader factory's rtp:// scheme: registered by this transport, so the foundation
// includes no transport.
#pragma once

namespace zvmaf {
namespace prompeg {

// Makes the reader factory open rtp:// URLs with this transport's reader; runs at load.
void RegisterReaders();

}  // namespace prompeg
}  // namespace zvmaf

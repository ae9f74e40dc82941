// The reader factory's rtp:// scheme: registered by this transport, so the foundation
// includes no transport.
#pragma once

namespace zvmaf {
namespace prompeg {

// Makes the reader factory open rtp:// URLs with this transport's reader. The libraries
// and programs that link the transport call it before they open inputs (nothing registers
// it at load); any thread may call it, and calling it again changes nothing.
void RegisterReaders();

}  // namespace prompeg
}  // namespace zvmaf

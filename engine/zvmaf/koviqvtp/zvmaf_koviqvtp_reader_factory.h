// The reader factory's qvtp:// scheme: registered by this transport, so the foundation
// includes no transport.
#pragma once

namespace zvmaf {
namespace koviqvtp {

// Makes the reader factory open qvtp:// URLs with this transport's reader. The libraries
// and programs that link the transport call it before they open inputs (nothing registers
// it at load); any thread may call it, and calling it again changes nothing.
void RegisterReaders();

}  // namespace koviqvtp
}  // namespace zvmaf

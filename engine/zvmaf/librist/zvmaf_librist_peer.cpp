/*
 * Guards a peer's lifetime with a magic word.
 */
#include "zvmaf/librist/zvmaf_librist_peer.h"

namespace zvmaf {
namespace librist {

Peer::~Peer() {
  ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC);
  // Cleared so a check on a destroyed peer can fail.
  magic_ = 0;
}

void Peer::ConstructorInit() const { ZVMAF_INTEGRITY_CHECK(magic_ == MAGIC); }

}  // namespace librist
}  // namespace zvmaf

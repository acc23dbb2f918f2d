// The growing scratch area of a workspace.
#include "envelope/workspace.h"

namespace qx::envelope {

unsigned char* Workspace::scratch(std::size_t size) noexcept {
  if (scratch_.size() < size || !scratch_) {
    scratch_.reset();
    scratch_ = WipedBuffer::allocate(size);
  }
  return scratch_.get();
}

}  // namespace qx::envelope

// The host interface's one shared behaviour: memory from the C++ allocator.
#include "host/host.h"

#include <new>

namespace vexor {

std::unique_ptr<uint8_t[]> Host::Allocate(size_t bytes) {
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[bytes]);
}

}  // namespace vexor

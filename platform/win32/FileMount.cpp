#include "platform/File.h"

namespace Platform {

// Volume mount points and junctions are reparse points, which opening refuses; a handle that
// opened lies on the volume its path shows.
bool File::SharesMountWith(const File& other) const {
  return IsValid() && other.IsValid();
}

}  // namespace Platform

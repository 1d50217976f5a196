// The stand-in host's own base of the objects it lends by type and handle. The host owns them
// through this base, which never crosses to the extension: the extension gets the interface of
// the type it asked for.
#pragma once

namespace QMHost {

class MemoryHostObject {
 public:
  virtual ~MemoryHostObject() = default;
  // This object's interface for a host object type, or null when it has none of that type.
  virtual void* Interface(int type) = 0;
};

}  // namespace QMHost

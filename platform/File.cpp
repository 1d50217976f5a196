#include "platform/File.h"

#include <utility>

// Owning the handle is the same on both systems; only closing it is not.
namespace Platform {

File::~File() {
  Close();
}

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)), knownMountId_(other.knownMountId_.exchange(0)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    handle_ = std::exchange(other.handle_, kNoHandle);
    knownMountId_.store(other.knownMountId_.exchange(0));
  }
  return *this;
}

}  // namespace Platform

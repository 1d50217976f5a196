// A folder mounted over another for the length of a test (Linux, with the right to mount):
// how a shared folder can come to show another file system after its ids were handed out.
#pragma once

#ifndef _WIN32
#include <sys/mount.h>

#include <filesystem>

namespace TransfersTest {

class BindMount {
 public:
  BindMount(const std::filesystem::path& source, const std::filesystem::path& target)
      : target_(target), mounted_(::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0) {}
  ~BindMount() {
    if (mounted_) ::umount2(target_.c_str(), MNT_DETACH);
  }
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;

  // False where this process may not mount (not privileged); tests then skip.
  bool Mounted() const { return mounted_; }

 private:
  std::filesystem::path target_;
  bool mounted_;
};

}  // namespace TransfersTest
#endif

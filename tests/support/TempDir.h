// A real folder under the system's temporary directory, removed with everything in it when
// the test ends.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/Text.h"
#include "tests/support/UniqueTempFolder.h"

namespace TestSupport {

class TempDir {
 public:
  TempDir() { path_ = CreateUniqueTempFolder("qmtest-"); }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  // Separators in the native form, as the host hands paths over.
  std::filesystem::path operator/(const std::string& relative) const { return (path_ / relative).make_preferred(); }

  std::filesystem::path MakeFolder(const std::string& relative) const {
    std::filesystem::create_directories(*this / relative);
    return *this / relative;
  }
  std::filesystem::path WriteFile(const std::string& relative, const std::string& content) const {
    const auto file = *this / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file;
  }

 private:
  std::filesystem::path path_;
};

inline std::u16string U16(const std::filesystem::path& path) {
  return Platform::Utf8ToUtf16Lenient(path.string());
}
inline std::string U8(std::u16string_view text) {
  return Platform::Utf16ToUtf8Lenient(text);
}

}  // namespace TestSupport

// A real folder under the system's temporary directory for one test, removed with everything
// in it when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/UniqueTempFolder.h"

namespace TransfersTest {

class TempFolder {
 public:
  TempFolder() {
    // The folder's own final path, so expectations compare with what the system reports.
    root_ = std::filesystem::canonical(TestSupport::CreateUniqueTempFolder("qm-transfers-"));
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Root() const { return root_; }
  // Separators in the native form, as the host hands paths over.
  std::filesystem::path Path(std::string_view relative) const { return (root_ / relative).make_preferred(); }
  std::u16string Text(std::string_view relative = {}) const {
    return relative.empty() ? root_.u16string() : Path(relative).u16string();
  }

  std::filesystem::path MakeFolder(std::string_view relative) const {
    std::filesystem::create_directories(Path(relative));
    return Path(relative);
  }
  std::filesystem::path WriteFile(std::string_view relative, std::string_view content) const {
    const std::filesystem::path path = Path(relative);
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
    return path;
  }
  std::string ReadFile(std::string_view relative) const {
    std::ifstream in(Path(relative), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Names directly inside a folder, sorted.
  std::vector<std::string> Names(std::string_view relative = {}) const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(relative.empty() ? root_ : Path(relative))) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace TransfersTest

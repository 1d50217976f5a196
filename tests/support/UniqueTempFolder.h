// A new, empty folder under the system's temporary directory with a name nobody else has.
#pragma once

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace TestSupport {

// create_directory refuses a name that exists, so a clash with another test just draws again.
inline std::filesystem::path CreateUniqueTempFolder(const std::string& prefix) {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate = std::filesystem::temp_directory_path() / (prefix + std::to_string(random()));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) return candidate;
  }
  throw std::runtime_error("cannot create a temporary folder");
}

}  // namespace TestSupport

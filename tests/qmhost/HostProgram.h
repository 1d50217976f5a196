// Which qmhost the program tests start, and how paths are given to it. By default the Linux
// qmhost of this build. With QM_HOST_COMMAND set (words separated by ";", for example the Wine
// runner and qmhost.exe) that command is started instead, and QM_HOST_PATHS=windows turns the
// paths handed to it into the Windows form Wine maps to this file system ("Z:\...").
#pragma once

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/qmhost/ChildProcess.h"

namespace TestSupport {

inline bool HostTakesWindowsPaths() {
  const char* style = std::getenv("QM_HOST_PATHS");
  return style != nullptr && std::string(style) == "windows";
}

inline std::vector<std::string> HostCommand() {
  const char* command = std::getenv("QM_HOST_COMMAND");
  if (command == nullptr || *command == '\0') return {QM_HOST_PATH};
  std::vector<std::string> words;
  std::string text = command;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find(';', start), text.size());
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

inline std::string HostPath(const std::filesystem::path& path) {
  std::string text = std::filesystem::absolute(path).string();
  if (!HostTakesWindowsPaths()) return text;
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  return "Z:" + text;
}

// The Linux host ends on SIGTERM; under Wine a Unix signal would end the Windows program without
// its own shutdown, so it is told to quit on its input as a person would.
inline void StopHost(ChildProcess& host) {
  if (HostTakesWindowsPaths()) {
    host.WriteInput("quit\n");
  } else {
    host.Signal(SIGTERM);
  }
}

// Names directly inside a folder, sorted.
inline std::vector<std::string> NamesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace TestSupport

// Sizes and times as the folder page shows them. The decimal separator is always '.',
// whatever locale the host process runs with. Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/FileAttributes.h"

namespace WebAccess {

// Steps of 1024 up to TiB: "1023 B", "1.0 KiB", "1.5 KiB"; 1024 TiB and more stay in TiB.
std::string FormatFileSize(std::uint64_t bytes);

// "YYYY-MM-DD hh:mm:ss" in the machine's local time zone; empty when the time cannot be
// converted.
std::string FormatModifiedTime(Platform::FileTime time);

}  // namespace WebAccess

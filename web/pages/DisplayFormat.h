// Sizes and times as the folder page shows them. The decimal separator is always '.',
// whatever locale the host process runs with. Pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/FileAttributes.h"

namespace WebAccess {

// How a count below 1 KiB is written: the folder page's Size column shows whole bytes
// ("1023 B"), the transfers dialog one decimal as for every other unit ("1023.0 B").
enum class PlainBytes { Whole, OneDecimal };

// The one byte-size format of the pages and the dialogs: steps of 1024 up to TiB with one
// decimal ("1.0 KiB", "1.5 KiB"); the unit is chosen before rounding, so 1,048,575 bytes read
// "1024.0 KiB", and 1024 TiB and more stay in TiB.
std::string FormatByteSize(double bytes, PlainBytes plainBytes);

// The Size column: FormatByteSize with whole bytes.
std::string FormatFileSize(std::uint64_t bytes);

// "YYYY-MM-DD hh:mm:ss" in the machine's local time zone; empty when the time cannot be
// converted.
std::string FormatModifiedTime(Platform::FileTime time);

}  // namespace WebAccess

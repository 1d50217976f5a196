// Maps statx results and errno values to the model's attribute data; shared by the attribute
// query and the directory enumeration so both report the same facts for the same entry.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <optional>
#include <string_view>

#include "platform/FileAttributes.h"

namespace Platform::Detail {

// Reads the entry `name` relative to dirFd (AT_FDCWD for absolute paths) without following links.
AttributeQuery StatEntry(int dirFd, const char* path, std::string_view fileName);

}  // namespace Platform::Detail

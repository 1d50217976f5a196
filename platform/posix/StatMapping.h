// Maps statx results and errno values to the model's attribute data; shared by the attribute
// query and the directory enumeration so both report the same facts for the same entry.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/FileAttributes.h"

namespace Platform::Posix {

// Attribute bits of an entry described by st (read without following links). A link carries
// the reparse-point bit, plus the directory bit when it leads to a folder. So does the root of
// a mount: like a mounted folder on Windows it leads to another file system or another place,
// and is passed over wherever links are.
std::uint32_t AttributesFromStatx(const struct statx& st, bool linkLeadsToFolder, std::string_view fileName);

bool IsMountRoot(const struct statx& st);
// Whether an open descriptor is the root of a mount.
bool IsMountRoot(int fd);

// Reads the entry `name` relative to dirFd (AT_FDCWD for absolute paths) without following links.
AttributeQuery StatEntry(int dirFd, const char* path, std::string_view fileName);

}  // namespace Platform::Posix

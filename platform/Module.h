// Where the running library lives, so it can find the files delivered beside it.
#pragma once

#include <string>

namespace Platform {

// Path of the loaded module (library or program) that contains the given code address;
// empty when the system cannot tell.
std::u16string ModulePathOf(const void* codeAddress);

// The folder part of a path, without trailing separators; the root "/" stays "/".
std::u16string FolderOfPath(const std::u16string& path);

}  // namespace Platform

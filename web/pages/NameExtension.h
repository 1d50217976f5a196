// The extension of a displayed name, taken as for a file-system path, and the test that
// decides whether a file entry gets the plain-text preview link.
#pragma once

#include <string_view>

namespace WebAccess {

// Within the last component (after the last '\' or '/') and before its first ':', from the
// last dot to the end. A dot that starts the component starts no extension, and "." and ".."
// have none. Empty when there is no extension.
std::u16string_view NameExtension(std::u16string_view name);

// True when the extension is ".txt" in any letter case.
bool HasTextExtension(std::u16string_view name);

}  // namespace WebAccess

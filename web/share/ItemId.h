// The item identifier every URL carries: a GUID as 36 uppercase hexadecimal characters in
// groups of 8-4-4-4-12, without braces.
#pragma once

#include <string>
#include <string_view>

#include "platform/Guid.h"

namespace WebAccess {

std::u16string ItemIdToText(const Platform::Guid& id);

// Accepts the 36-character form and the 38-character braced form, digits in either case.
// Anything else gives the nil GUID, which no reachable item carries.
Platform::Guid ItemIdFromText(std::string_view text);

}  // namespace WebAccess

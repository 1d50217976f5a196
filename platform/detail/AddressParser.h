// The system's own parser of numeric addresses, which each platform provides; the checks built
// on it (NetworkAdapters.h) are shared.
#pragma once

namespace Platform::Detail {

enum class AddressFamily { Ipv4, Ipv6 };

// Whether the system reads the NUL-terminated text as one address of the family.
bool SystemParsesAddress(AddressFamily family, const char* text);

}  // namespace Platform::Detail

// Access-right bits of a shared item. The web side consults only Read and Write; the rest are
// kept for the host side.
#pragma once

#include <cstdint>

namespace WebAccess {

using AccessRights = std::uint32_t;

namespace Access {
inline constexpr AccessRights None = 0;
inline constexpr AccessRights Read = 0x1;
inline constexpr AccessRights Write = 0x2;
inline constexpr AccessRights Delete = 0x4;
inline constexpr AccessRights Create = 0x10;
inline constexpr AccessRights Inherit = 0x10000;
// What a new layout row gets.
inline constexpr AccessRights LayoutDefault = Read | Write | Delete;
}  // namespace Access

}  // namespace WebAccess

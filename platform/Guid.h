// 128-bit identifiers in the Windows GUID layout, their random generation and the braced
// registry text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};

  bool IsNil() const { return *this == Guid{}; }
  friend bool operator==(const Guid&, const Guid&) = default;
};
static_assert(sizeof(Guid) == 16);

// A random (version 4) GUID from the kernel's random source. Throws when none is available.
Guid NewGuid();

// Braced, uppercase: 38 characters.
std::u16string GuidToRegistryText(const Guid& guid);

// Parses the braced form with hexadecimal digits in either case; nothing else is accepted.
std::optional<Guid> GuidFromRegistryText(std::u16string_view text);

struct GuidHash {
  std::size_t operator()(const Guid& guid) const noexcept;
};

}  // namespace Platform

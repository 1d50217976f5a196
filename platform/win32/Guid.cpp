/*
 * Converts between the platform Guid and the system GUID field by field and creates new ones with
 * CoCreateGuid. It also writes and reads the 38-character braced text form, checking the text's
 * shape before the system parser sees it.
 */
#include "platform/Guid.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <objbase.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "platform/win32/WideText.h"

namespace Platform {
namespace {

Guid FromSystem(const GUID& system) {
  Guid guid;
  guid.data1 = system.Data1;
  guid.data2 = system.Data2;
  guid.data3 = system.Data3;
  std::copy(std::begin(system.Data4), std::end(system.Data4), guid.data4.begin());
  return guid;
}

GUID ToSystem(const Guid& guid) {
  GUID system{};
  system.Data1 = guid.data1;
  system.Data2 = guid.data2;
  system.Data3 = guid.data3;
  std::copy(guid.data4.begin(), guid.data4.end(), std::begin(system.Data4));
  return system;
}

bool IsHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// CLSIDFromString also looks names up in the registry; only the braced hexadecimal form may
// reach it.
bool HasRegistryShape(std::u16string_view text) {
  // The text must be two braces around 36 characters, with hyphens at 9, 14, 19 and 24 and hex
  // digits elsewhere, as in {12345678-9ABC-DEF0-1234-56789ABCDEF0}.
  if (text.size() != 38 || text.front() != u'{' || text.back() != u'}') return false;
  for (std::size_t i = 1; i < 37; ++i) {
    const bool hyphen = i == 9 || i == 14 || i == 19 || i == 24;
    if (hyphen ? text[i] != u'-' : !IsHexDigit(text[i])) return false;
  }
  return true;
}

}  // namespace

Guid NewGuid() {
  GUID system{};
  if (FAILED(CoCreateGuid(&system))) throw std::runtime_error("CoCreateGuid failed");
  return FromSystem(system);
}

std::u16string GuidToRegistryText(const Guid& guid) {
  const GUID system = ToSystem(guid);
  wchar_t text[39] = {};
  // StringFromGUID2 returns the units it wrote including the NUL, 39 on success; any other result
  // gives an empty string.
  if (StringFromGUID2(system, text, 39) != 39) return {};
  return Win32::FromWide(text);
}

std::optional<Guid> GuidFromRegistryText(std::u16string_view text) {
  if (!HasRegistryShape(text)) return std::nullopt;
  std::wstring wide = Win32::Wide(text);
  CLSID system{};
  if (FAILED(CLSIDFromString(wide.data(), &system))) return std::nullopt;
  return FromSystem(system);
}

// Hashes the first 16 bytes as two 64-bit halves: the first is multiplied by a fixed constant and
// then XORed with the second.
std::size_t GuidHash::operator()(const Guid& guid) const noexcept {
  std::uint64_t halves[2];
  std::memcpy(halves, &guid, sizeof halves);
  return std::hash<std::uint64_t>{}(halves[0] * 0x9E3779B97F4A7C15ull ^ halves[1]);
}

}  // namespace Platform

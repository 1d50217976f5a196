/*
 * Creates random version-4 GUIDs, converts GUIDs to and from the 38-character braced text form,
 * and hashes them for unordered containers. Text is built by writing hex digits into a fixed
 * template. It is parsed by checking the braces and dashes at fixed places before reading each
 * field.
 */
#include "platform/Guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace Platform {
namespace {

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

// Writes `digits` hex digits of value, most significant first, from `at` on.
void WriteHex(std::u16string& text, std::size_t at, std::uint64_t value, std::size_t digits) {
  // Digits are written from the last position back, shifting value four bits each time, so any
  // bits above `digits` hex places are ignored.
  for (std::size_t i = digits; i > 0; --i, value >>= 4) text[at + i - 1] = kHexDigits[value & 0xF];
}

std::optional<std::uint64_t> ParseHex(std::u16string_view text) {
  std::uint64_t value = 0;
  for (char16_t c : text) {
    int digit;
    if (c >= u'0' && c <= u'9')
      digit = c - u'0';
    else if (c >= u'A' && c <= u'F')
      digit = c - u'A' + 10;
    else if (c >= u'a' && c <= u'f')
      digit = c - u'a' + 10;
    else
      return std::nullopt;
    // Callers pass at most 8 digits, so value cannot overflow 64 bits.
    value = (value << 4) | static_cast<std::uint64_t>(digit);
  }
  return value;
}

}  // namespace

Guid NewGuid() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // getrandom may fill fewer bytes than asked, so the loop goes on from where it stopped. EINTR
    // retries, and any other error throws.
    const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("getrandom failed: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  bytes[7] = static_cast<std::uint8_t>((bytes[7] & 0x0F) | 0x40);  // version 4 (high nibble of data3)
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  Guid guid;
  std::memcpy(&guid, bytes.data(), sizeof guid);
  return guid;
}

// Every digit is written in place: folder pages name each entry by its identifier, so this runs
// once per row of pages of tens of thousands of rows.
std::u16string GuidToRegistryText(const Guid& guid) {
  std::u16string text(u"{00000000-0000-0000-0000-000000000000}");
  WriteHex(text, 1, guid.data1, 8);
  WriteHex(text, 10, guid.data2, 4);
  WriteHex(text, 15, guid.data3, 4);
  WriteHex(text, 20, guid.data4[0], 2);
  WriteHex(text, 22, guid.data4[1], 2);
  // data4[2..7] fill positions 25..36, two digits each, after the dash at 24.
  for (std::size_t i = 2; i < 8; ++i) WriteHex(text, 25 + 2 * (i - 2), guid.data4[i], 2);
  return text;
}

std::optional<Guid> GuidFromRegistryText(std::u16string_view text) {
  // Lowercase digits are accepted as well as the uppercase ones GuidToRegistryText writes.
  if (text.size() != 38 || text.front() != u'{' || text.back() != u'}') return std::nullopt;
  if (text[9] != u'-' || text[14] != u'-' || text[19] != u'-' || text[24] != u'-') return std::nullopt;
  const auto d1 = ParseHex(text.substr(1, 8));
  const auto d2 = ParseHex(text.substr(10, 4));
  const auto d3 = ParseHex(text.substr(15, 4));
  if (!d1 || !d2 || !d3) return std::nullopt;
  Guid guid;
  guid.data1 = static_cast<std::uint32_t>(*d1);
  guid.data2 = static_cast<std::uint16_t>(*d2);
  guid.data3 = static_cast<std::uint16_t>(*d3);
  // Byte starts are 20 and 22 before the dash at 24, then every two places from 25.
  const std::size_t starts[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    const auto byte = ParseHex(text.substr(starts[i], 2));
    if (!byte) return std::nullopt;
    guid.data4[i] = static_cast<std::uint8_t>(*byte);
  }
  return guid;
}

std::size_t GuidHash::operator()(const Guid& guid) const noexcept {
  std::uint64_t halves[2];
  std::memcpy(halves, &guid, sizeof halves);
  // Both 64-bit halves of the 16 bytes enter the hash, and the first is multiplied by a constant
  // before the XOR.
  return std::hash<std::uint64_t>{}(halves[0] * 0x9E3779B97F4A7C15ull ^ halves[1]);
}

}  // namespace Platform

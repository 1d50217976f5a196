#include "web/pages/DisplayFormat.h"

#include <array>
#include <charconv>
#include <string_view>

#include "platform/LocalTime.h"

namespace WebAccess {
namespace {

constexpr std::array<std::string_view, 5> kSizeUnits = {"B", "KiB", "MiB", "GiB", "TiB"};

// printf's "%0Nd": at least `width` digits, zero-padded after the sign.
void AppendDecimal(std::string& out, int value, int width) {
  std::array<char, 16> digits;
  const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), value);
  std::string_view text(digits.data(), static_cast<std::size_t>(written.ptr - digits.data()));
  if (text.starts_with('-')) {
    out.push_back('-');
    text.remove_prefix(1);
  }
  if (static_cast<int>(text.size()) < width) out.append(static_cast<std::size_t>(width) - text.size(), '0');
  out.append(text);
}

}  // namespace

std::string FormatByteSize(double bytes, PlainBytes plainBytes) {
  std::size_t unit = 0;
  while (bytes >= 1024.0 && unit + 1 < kSizeUnits.size()) {
    bytes /= 1024.0;
    ++unit;
  }
  // The unit is chosen before rounding, so 1,048,575 bytes read "1024.0 KiB". to_chars with a
  // precision rounds exactly as printf's "%.0f" and "%.1f" do, always with a '.', and a folder
  // page formats thousands of these.
  const bool whole = unit == 0 && plainBytes == PlainBytes::Whole;
  std::array<char, 64> digits;
  const auto written =
      std::to_chars(digits.data(), digits.data() + digits.size(), bytes, std::chars_format::fixed, whole ? 0 : 1);
  if (written.ec != std::errc()) return {};  // as printf's failure into its fixed buffer
  std::string text(digits.data(), written.ptr);
  text.push_back(' ');
  text.append(kSizeUnits[unit]);
  return text;
}

std::string FormatFileSize(std::uint64_t bytes) {
  return FormatByteSize(static_cast<double>(bytes), PlainBytes::Whole);
}

std::string FormatModifiedTime(Platform::FileTime time) {
  const std::optional<Platform::CalendarTime> local = Platform::LocalCalendarTimeOf(time);
  if (!local) return {};
  // "%d-%02d-%02d %02d:%02d:%02d", written without printf's parsing of the format.
  std::string text;
  text.reserve(19);
  AppendDecimal(text, local->year, 1);
  for (const auto& [separator, field] :
       {std::pair{'-', local->month}, std::pair{'-', local->day}, std::pair{' ', local->hour},
        std::pair{':', local->minute}, std::pair{':', local->second}}) {
    text.push_back(separator);
    AppendDecimal(text, field, 2);
  }
  return text;
}

}  // namespace WebAccess

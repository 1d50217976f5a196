#include "platform/posix/NativeName.h"

#include "platform/Text.h"

namespace Platform::Posix {
namespace {

constexpr char16_t kFirstEscape = 0xDC80;
constexpr char16_t kLastEscape = 0xDCFF;

bool IsEscapedByte(char16_t unit) {
  return unit >= kFirstEscape && unit <= kLastEscape;
}
bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}

char16_t EscapeOf(unsigned char byte) {
  return static_cast<char16_t>(0xDC00 + byte);
}

}  // namespace

std::u16string NameFromNative(std::string_view bytes) {
  std::u16string name;
  name.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t valid = ValidUtf8PrefixLength(bytes);
    name += *Utf8ToUtf16Strict(bytes.substr(0, valid));
    bytes.remove_prefix(valid);
    if (bytes.empty()) break;
    // A byte that starts no valid sequence is never ASCII, so it lies in 0x80..0xFF.
    name.push_back(EscapeOf(static_cast<unsigned char>(bytes.front())));
    bytes.remove_prefix(1);
  }
  return name;
}

std::optional<std::string> NativeFromName(std::u16string_view name) {
  std::string bytes;
  bytes.reserve(name.size());
  std::size_t runStart = 0;
  const auto flushRun = [&](std::size_t end) {
    const auto run = Utf16ToUtf8Strict(name.substr(runStart, end - runStart));
    if (run) bytes += *run;
    return run.has_value();
  };
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (IsHighSurrogate(name[i]) && i + 1 < name.size()) {
      ++i;  // a pair, or a lone high surrogate that the strict encoder refuses below
      continue;
    }
    if (!IsEscapedByte(name[i])) continue;
    if (!flushRun(i)) return std::nullopt;
    bytes.push_back(static_cast<char>(name[i] - 0xDC00));
    runStart = i + 1;
  }
  if (!flushRun(name.size())) return std::nullopt;
  // Escaped bytes that form valid UTF-8 with their neighbours would read back as another name.
  if (NameFromNative(bytes) != name) return std::nullopt;
  return bytes;
}

}  // namespace Platform::Posix

#include "web/log/ActivityLog.h"

#include "platform/Text.h"

namespace WebAccess {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Controls and separators break or garble the line; bidirectional overrides and isolates
// reorder what follows them, so a name could show another extension than it has.
bool BreaksLine(char16_t unit) {
  return unit <= 0x1F || (unit >= 0x7F && unit <= 0x9F) || unit == 0x2028 || unit == 0x2029 ||
         (unit >= 0x202A && unit <= 0x202E) || (unit >= 0x2066 && unit <= 0x2069);
}

bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

}  // namespace

std::u16string SanitizeLogText(std::u16string_view text) {
  std::u16string cleaned(text);
  for (std::size_t i = 0; i < cleaned.size(); ++i) {
    char16_t& unit = cleaned[i];
    if (IsHighSurrogate(unit) && i + 1 < cleaned.size() && IsLowSurrogate(cleaned[i + 1])) {
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      // A file name whose bytes were not valid UTF-8 carries such units; they name no character.
      unit = kReplacement;
    } else if (BreaksLine(unit)) {
      unit = u' ';
    }
  }
  return cleaned;
}

void AppendActivityLine(const LogTargetSlot& target, std::string_view message) {
  Quillmoor::SDK::IMultiDataTextView* view = target.load();
  if (view == nullptr) return;
  std::string line(message);
  line.push_back('\n');
  view->AppendNarrowText(line.c_str());
}

void AppendClientActivityLine(const LogTargetSlot& target, std::string_view clientAddress,
                              std::u16string_view message) {
  Quillmoor::SDK::IMultiDataTextView* view = target.load();
  if (view == nullptr) return;
  const std::u16string address =
      SanitizeLogText(Platform::WidenBytes(clientAddress.empty() ? "unknown" : clientAddress));
  std::u16string line = u"[" + address + u"] " + SanitizeLogText(message);
  line.push_back(u'\n');
  view->AppendWideText(line.c_str());
}

}  // namespace WebAccess

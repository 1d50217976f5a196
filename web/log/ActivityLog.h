// The activity log: one line per event in the host's text view, the web side's only log.
// Client lines carry the browser's address and are cleaned so that whatever a browser sent
// shows as exactly one line.
#pragma once

#include <atomic>
#include <string>
#include <string_view>

#include "sdk/TextView.h"

namespace WebAccess {

// Callers hold the slot, not the target, so a target detached by the server is seen at once.
using LogTargetSlot = std::atomic<Quillmoor::SDK::IMultiDataTextView*>;

// Replaces every control character (U+0000..U+001F, U+007F..U+009F), the line and paragraph
// separators (U+2028, U+2029) and the bidirectional overrides and isolates (U+202A..U+202E,
// U+2066..U+2069) by a space, and every unpaired surrogate by U+FFFD; the length
// stays the same.
std::u16string SanitizeLogText(std::u16string_view text);

// A server event, appended as given plus a line feed.
void AppendActivityLine(const LogTargetSlot& target, std::string_view message);

// "[" address "] " message, cleaned; an empty address shows as "unknown".
void AppendClientActivityLine(const LogTargetSlot& target, std::string_view clientAddress, std::u16string_view message);

}  // namespace WebAccess

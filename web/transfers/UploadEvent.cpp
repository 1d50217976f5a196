/*
 * Builds the activity-log line for an upload report: a prefix chosen by the event's kind, the
 * quoted file name or a placeholder, a byte count, and any failure reason. LogUploadEvent hands
 * that line to the activity log under the client's address.
 */
#include "web/transfers/UploadEvent.h"

#include "platform/Text.h"

namespace WebAccess {
namespace {

std::u16string_view PrefixOf(UploadEventKind kind) {
  switch (kind) {
    case UploadEventKind::Started:
      return u"Upload started: ";
    case UploadEventKind::Completed:
      return u"Upload completed: ";
    case UploadEventKind::Failed:
      return u"Upload failed: ";
    case UploadEventKind::ConnectionClosed:
      return u"Upload interrupted (connection closed): ";
    case UploadEventKind::SharingStopped:
      return u"Upload interrupted (sharing stopped): ";
  }
  // Reached only for a value outside the enumerators; such an event reads as a failure.
  return u"Upload failed: ";
}

// Only the start and a completion state a size; every other end states how much arrived.
bool ReportsReceivedBytes(UploadEventKind kind) {
  return kind != UploadEventKind::Started && kind != UploadEventKind::Completed;
}

std::u16string Decimal(std::uint64_t value) {
  return Platform::WidenBytes(std::to_string(value));
}

}  // namespace

std::u16string UploadEventLine(const UploadEvent& event) {
  std::u16string line(PrefixOf(event.kind));
  if (event.fileName.empty()) {
    line += u"(unnamed file)";
  } else {
    line += u'"' + event.fileName + u'"';
  }
  if (ReportsReceivedBytes(event.kind)) {
    // A failure after 5 of 12 declared bytes reads: (5 of 12 bytes received).
    line += u" (" + Decimal(event.bytesTransferred) + u" of " + Decimal(event.totalBytes) + u" bytes received)";
  } else {
    line += u" (" + Decimal(event.totalBytes) + u" bytes)";
  }
  if (!event.message.empty()) line += u": " + Platform::WidenBytes(event.message);
  return line;
}

void LogUploadEvent(const LogTargetSlot& target, const UploadEvent& event) {
  // Returning early when no target is set means the line is never built when nothing would receive
  // it.
  if (target.load() == nullptr) return;
  AppendClientActivityLine(target, event.clientAddress, UploadEventLine(event));
}

}  // namespace WebAccess

// What the upload handling reports at the start and at every end of an upload, and the
// activity-log line each report becomes.
#pragma once

#include <cstdint>
#include <string>

#include "web/log/ActivityLog.h"

namespace WebAccess {

enum class UploadEventKind : std::uint32_t {
  Started = 0,
  Completed = 1,
  Failed = 2,
  ConnectionClosed = 3,  // the browser's connection went away during an upload
  SharingStopped = 4,    // the host stopped sharing during an upload
};

struct UploadEvent {
  UploadEventKind kind = UploadEventKind::Started;
  std::string clientAddress;
  std::u16string fileName;  // empty until metadata with a valid name arrived
  std::uint64_t totalBytes = 0;
  std::uint64_t bytesTransferred = 0;
  std::string message;  // ASCII reason of a failure; empty otherwise
};

// The line without the client address, e.g. Upload completed: "a.txt" (12 bytes).
std::u16string UploadEventLine(const UploadEvent& event);

// Appends the event's line for its client; nothing when the slot holds no target.
void LogUploadEvent(const LogTargetSlot& target, const UploadEvent& event);

}  // namespace WebAccess

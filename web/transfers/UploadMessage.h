// Reading the text messages of the upload protocol: the metadata that starts an upload and the
// request that completes it. Outside input, so every size is bounded and nothing is trusted.
// Pure functions; safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace WebAccess {

// The largest text message of the upload protocol, in bytes.
inline constexpr std::size_t kMaxMetadataBytes = 8192;

enum class UploadTextKind {
  TooLarge,       // longer than kMaxMetadataBytes; not parsed
  NotAnObject,    // not JSON, or JSON that is not an object
  Complete,       // "action" is "complete"
  UnknownAction,  // "action" present with any other value
  Metadata,       // no "action": asks to start an upload
};

struct UploadTextMessage {
  UploadTextKind kind = UploadTextKind::NotAnObject;
  // Metadata only: "filename" and "parentId" are strings and "size" is an integer number
  // (no fraction, no exponent). The fields below are meaningful only when this is set.
  bool hasFields = false;
  std::string fileName;  // the bytes as sent, not yet decoded
  std::string parentId;
  // Empty when the integer does not fit a signed 64-bit value.
  std::optional<std::int64_t> size;
};

UploadTextMessage ReadUploadTextMessage(std::string_view text);

}  // namespace WebAccess

// The text messages of the upload WebSocket: metadata and the completion request.
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzCheck.h"
#include "web/transfers/UploadMessage.h"

namespace {

using WebAccess::ReadUploadTextMessage;
using WebAccess::UploadTextKind;
using WebAccess::UploadTextMessage;

bool SameMessage(const UploadTextMessage& a, const UploadTextMessage& b) {
  return a.kind == b.kind && a.hasFields == b.hasFields && a.fileName == b.fileName && a.parentId == b.parentId &&
         a.size == b.size;
}

void CheckMessage(std::string_view text) {
  const UploadTextMessage message = ReadUploadTextMessage(text);

  QM_FUZZ_CHECK((message.kind == UploadTextKind::TooLarge) == (text.size() > WebAccess::kMaxMetadataBytes));
  if (message.kind != UploadTextKind::Metadata) {
    QM_FUZZ_CHECK(!message.hasFields);
    return;
  }
  if (!message.hasFields) return;

  // JSON escapes only ever shorten what they stand for.
  QM_FUZZ_CHECK(message.fileName.size() + message.parentId.size() <= text.size());

  // The fields written back as plain JSON read the same: nothing depends on how the browser
  // happened to escape or order them.
  boost::json::object rewritten;
  rewritten["filename"] = boost::json::string_view(message.fileName.data(), message.fileName.size());
  rewritten["parentId"] = boost::json::string_view(message.parentId.data(), message.parentId.size());
  if (message.size) {
    rewritten["size"] = *message.size;
  } else {
    rewritten["size"] = static_cast<std::uint64_t>(INT64_MAX) + 1;  // beyond the signed range, like the input
  }
  const std::string serialized = boost::json::serialize(rewritten);
  if (serialized.size() <= WebAccess::kMaxMetadataBytes) {
    QM_FUZZ_CHECK(SameMessage(ReadUploadTextMessage(serialized), message));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return FuzzSupport::RunGuarded([&] { CheckMessage({reinterpret_cast<const char*>(data), size}); });
}

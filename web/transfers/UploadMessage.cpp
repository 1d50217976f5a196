/*
 * Sorts one upload text message into a kind and, for metadata, copies its three fields.
 * ReadUploadTextMessage checks the length, parses, then branches on "action"; ReadMetadataFields
 * fills the fields only when all three have the right JSON types.
 */
#include "web/transfers/UploadMessage.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

namespace WebAccess {
namespace {

namespace json = boost::json;

// A size such as 4096 arrives as int64 and is returned, and a negative one passes through
// unchanged; 2^63 or more arrives as uint64 and gives an empty size while hasFields stays set.
std::optional<std::int64_t> SignedSize(const json::value& size) {
  if (size.is_int64()) return size.get_int64();
  // The parser keeps non-negative integers as signed whenever they fit, so an unsigned one
  // lies beyond the signed range.
  return std::nullopt;
}

void ReadMetadataFields(const json::object& object, UploadTextMessage& message) {
  const json::value* fileName = object.if_contains("filename");
  const json::value* parentId = object.if_contains("parentId");
  const json::value* size = object.if_contains("size");
  // Only integers qualify: 10.5, 1e3 and 10.0 are doubles, "10" is a string.
  if (fileName == nullptr || parentId == nullptr || size == nullptr || !fileName->is_string() ||
      !parentId->is_string() || !(size->is_int64() || size->is_uint64())) {
    return;
  }
  message.hasFields = true;
  message.fileName.assign(fileName->get_string().data(), fileName->get_string().size());
  message.parentId.assign(parentId->get_string().data(), parentId->get_string().size());
  message.size = SignedSize(*size);
}

}  // namespace

UploadTextMessage ReadUploadTextMessage(std::string_view text) {
  UploadTextMessage message;
  // The length is checked before parsing, so an oversized text never reaches the parser.
  if (text.size() > kMaxMetadataBytes) {
    message.kind = UploadTextKind::TooLarge;
    return message;
  }
  boost::system::error_code error;
  const json::value parsed = json::parse(json::string_view(text.data(), text.size()), error);
  if (error || !parsed.is_object()) {
    message.kind = UploadTextKind::NotAnObject;
    return message;
  }
  const json::object& object = parsed.get_object();
  // Any object carrying "action" is a completion or an unknown action, even when it also has
  // metadata fields, which are then left unread.
  if (const json::value* action = object.if_contains("action")) {
    message.kind = action->is_string() && action->get_string() == "complete" ? UploadTextKind::Complete
                                                                             : UploadTextKind::UnknownAction;
    return message;
  }
  message.kind = UploadTextKind::Metadata;
  ReadMetadataFields(object, message);
  return message;
}

}  // namespace WebAccess

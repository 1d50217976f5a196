#include "web/transfers/UploadConnection.h"

namespace WebAccess {

bool UploadConnection::DestinationWritable() const {
  return destination && destination->HasAccess(Access::Write);
}

UploadEvent UploadConnection::MakeEvent(UploadEventKind kind, std::string_view message) const {
  UploadEvent event;
  event.kind = kind;
  event.clientAddress = clientAddress;
  event.fileName = fileName;
  // A refused negative size is no size at all; the log shows 0 rather than its unsigned wrap.
  event.totalBytes = declaredSize > 0 ? static_cast<std::uint64_t>(declaredSize) : 0;
  event.bytesTransferred = writer.WrittenBytes();
  event.message = message;
  return event;
}

}  // namespace WebAccess

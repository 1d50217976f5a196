// A response body produced by a reader callback while it is sent, with a progress callback that
// can stop it; downloads use it so that a file is never held in memory whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/File.h"

namespace WebAccess::Http {

// Places up to capacity bytes in buffer and returns how many; 0 means end of data or an error.
using StreamReader = std::function<std::size_t(char* buffer, std::size_t capacity)>;
// Told how many body bytes the socket has accepted so far; returning false stops the transfer
// and closes the connection.
using ProgressCallback = std::function<bool(std::uint64_t bytesSent)>;

struct StreamedBody {
  // Non-empty marks the response as streamed.
  std::string label;
  // Exactly this many bytes are sent, never more; fewer only when the transfer fails.
  std::uint64_t length = 0;
  StreamReader reader;
  // Optional: an open file whose bytes from offset 0 on are the body, read by `reader` from its
  // start. Where the system can, pieces after the first then go from the file to the socket in
  // the kernel instead of through `reader`, in the same sizes and with the same progress calls.
  std::shared_ptr<const Platform::File> file;
};

}  // namespace WebAccess::Http

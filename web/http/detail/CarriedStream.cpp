#include "web/http/detail/CarriedStream.h"

#include "web/http/detail/Worker.h"

namespace WebAccess::Http::detail {

using boost::system::error_code;
using tcp = boost::asio::ip::tcp;

CarriedStream::CarriedStream(Worker& lane, HandBack handBack)
    : lane_(lane),
      socket_(lane.Context()),
      sender_(socket_, lane),
      writer_(sender_, lane),
      handBack_(std::move(handBack)) {
  lane_.NoteCarriedStreamStarted();
}

CarriedStream::~CarriedStream() {
  lane_.NoteCarriedStreamEnded();
}

void CarriedStream::Start(LooseSocket socket, StreamCallbacks callbacks, std::uint64_t sent) {
  if (!sender_.AdoptSocket(std::move(socket))) {
    handBack_(StreamedBodyWriter::Outcome::Failed, LooseSocket());
    return;
  }
  writer_.Resume(std::move(callbacks), sent, shared_from_this(),
                 [this](StreamedBodyWriter::Outcome outcome) { OnBodyEnded(outcome); });
}

// A failed body ends its connection, so the socket closes here rather than after the trip back:
// a file cut short under the download has the socket reset, and the client must not read on
// meanwhile what the kernel still holds of the file's old pages.
void CarriedStream::OnBodyEnded(StreamedBodyWriter::Outcome outcome) {
  if (outcome == StreamedBodyWriter::Outcome::Failed) {
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    return handBack_(outcome, LooseSocket());
  }
  handBack_(outcome, sender_.ReleaseSocket());
}

}  // namespace WebAccess::Http::detail

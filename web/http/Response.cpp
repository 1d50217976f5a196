#include "web/http/Response.h"

#include "web/http/detail/ResponseSink.h"

#include <algorithm>

namespace WebAccess::Http {

namespace {

std::string WithoutLineBreaks(std::string_view text) {
  std::string clean(text);
  std::erase_if(clean, [](char c) { return c == '\r' || c == '\n'; });
  return clean;
}

}  // namespace

Response::Response() = default;

Response::Response(int status) : status_(status) {}

Response::~Response() {
  if (sink_ && !IsEnded()) sink_->Abandon();
}

void Response::SetHeader(std::string_view name, std::string_view value) {
  headers_.Set(WithoutLineBreaks(name), WithoutLineBreaks(value));
}

void Response::SetStreamBody(std::string label, std::uint64_t length, StreamReader reader,
                             std::string_view contentType) {
  progress_ = nullptr;
  stream_.label = std::move(label);
  stream_.length = length;
  stream_.reader = std::move(reader);
  status_ = 200;
  SetHeader("Content-Length", std::to_string(length));
  SetHeader("Content-Type", contentType);
}

bool Response::ClientConnected() const noexcept {
  return !sink_ || sink_->ClientConnected();
}

void Response::End() {
  if (ended_.exchange(true, std::memory_order_acq_rel)) return;
  if (!sink_) return;
  if (auto self = weak_from_this().lock()) sink_->Deliver(std::move(self));
}

}  // namespace WebAccess::Http

// One HTTP request as handlers and hooks see it: method, target, headers, query and peer address.
#pragma once

#include "web/http/HeaderList.h"
#include "web/http/QueryString.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace WebAccess::Http {

enum class Method { Get, Head, Post, Put, Delete, Options, Patch, Other };

std::string_view MethodName(Method method) noexcept;

// Immutable after construction, so any number of threads may read it. The request a handler
// gets stays valid for as long as the handler holds that request's response.
class Request {
 public:
  // Also used by tests of hooks and handlers; the query is parsed from the target here.
  // methodText is the method as sent; empty means MethodName(method).
  Request(Method method, std::string target, std::vector<HeaderField> headers, std::string remoteAddress = {},
          int version = 11, std::string body = {}, std::string methodText = {});

  Method GetMethod() const noexcept { return method_; }
  // The method as sent, e.g. "PROPFIND" for Method::Other.
  std::string_view MethodText() const noexcept { return methodText_; }

  // Target as sent, e.g. "/?cmd=list&id=X".
  std::string_view Target() const noexcept { return target_; }
  // Target up to the first "?", not decoded.
  std::string_view Path() const noexcept { return path_; }
  // 10 for HTTP/1.0, 11 for HTTP/1.1.
  int Version() const noexcept { return version_; }

  // Header values by case-insensitive name; an absent header reads as the empty text.
  std::string_view Header(std::string_view name) const noexcept { return headers_.Get(name); }
  bool HasHeader(std::string_view name) const noexcept { return headers_.Has(name); }
  HeaderList const& Headers() const noexcept { return headers_; }

  // Decoded value of the first parameter of this name; a name given without "=" has "".
  std::optional<std::string_view> Query(std::string_view name) const noexcept;
  std::vector<QueryParameter> const& QueryParameters() const noexcept { return query_; }

  // Peer IPv4 address in dotted form.
  std::string_view RemoteAddress() const noexcept { return remoteAddress_; }
  std::string_view Body() const noexcept { return body_; }

 private:
  Method method_;
  std::string methodText_;
  std::string target_;
  std::string path_;
  int version_;
  HeaderList headers_;
  std::vector<QueryParameter> query_;
  std::string remoteAddress_;
  std::string body_;
};

}  // namespace WebAccess::Http

/*
 * Keeps routes in registration order, rejects any path registered twice, and looks paths up by
 * exact text only.
 */
#include "web/http/detail/ServerConfig.h"

#include <algorithm>
#include <stdexcept>

namespace WebAccess::Http::detail {

void RouteTable::Add(std::string path, std::vector<Method> methods, Handler handler) {
  // A plain route needs a handler; a WebSocket entry has a rule and a null handler instead.
  if (!handler) throw std::logic_error("Route without a handler: " + path);
  Insert(Entry{std::move(path), std::move(methods), std::move(handler), nullptr});
}

void RouteTable::AddWebSocket(std::string path, WebSocketRule rule) {
  Insert(Entry{std::move(path), {Method::Get}, nullptr, std::make_unique<WebSocketRule>(std::move(rule))});
}

void RouteTable::Insert(Entry entry) {
  // One path serves either handlers or a WebSocket, never both, whatever its methods.
  bool const taken =
      std::any_of(entries_.begin(), entries_.end(), [&](Entry const& e) { return e.path == entry.path; });
  if (taken) throw std::logic_error("Route registered twice: " + entry.path);
  entries_.push_back(std::move(entry));
}

RouteTable::Match RouteTable::Find(std::string_view path, Method method) const {
  auto const entry = std::find_if(entries_.begin(), entries_.end(), [&](Entry const& e) { return e.path == path; });
  if (entry == entries_.end()) return {Outcome::NotFound};
  // Method::Other is refused even if listed. The allowed pointer refers into entries_ and stays
  // valid as long as the table.
  if (std::find(entry->methods.begin(), entry->methods.end(), method) == entry->methods.end() ||
      method == Method::Other)
    return {Outcome::MethodNotAllowed, nullptr, nullptr, &entry->methods};
  // A WebSocket entry lists only GET, so only a GET reaches this line for it.
  if (entry->rule) return {Outcome::WebSocket, nullptr, entry->rule.get()};
  return {Outcome::Handler, &entry->handler, nullptr};
}

}  // namespace WebAccess::Http::detail

// An ordered list of HTTP header fields with case-insensitive names, as requests and responses carry them.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace WebAccess::Http {

struct HeaderField {
  std::string name;
  std::string value;
};

// True when two header names are equal ignoring ASCII letter case.
bool HeaderNamesEqual(std::string_view a, std::string_view b) noexcept;

class HeaderList {
 public:
  HeaderList() = default;
  explicit HeaderList(std::vector<HeaderField> fields);

  // Value of the first field with this name, or nullptr.
  std::string const* Find(std::string_view name) const noexcept;
  // Value of the first field with this name; empty when absent.
  std::string_view Get(std::string_view name) const noexcept;
  bool Has(std::string_view name) const noexcept { return Find(name) != nullptr; }

  // Replaces every field of this name by one field with this value (kept at the first one's place).
  void Set(std::string_view name, std::string_view value);
  void Add(std::string_view name, std::string_view value);
  void Remove(std::string_view name);

  std::vector<HeaderField> const& Fields() const noexcept { return fields_; }

 private:
  std::vector<HeaderField> fields_;
};

}  // namespace WebAccess::Http

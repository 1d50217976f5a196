#include "web/http/HeaderList.h"

#include <algorithm>

namespace WebAccess::Http {

namespace {

char LowerAscii(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool HeaderNamesEqual(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

HeaderList::HeaderList(std::vector<HeaderField> fields) : fields_(std::move(fields)) {}

std::string const* HeaderList::Find(std::string_view name) const noexcept {
  for (auto const& field : fields_) {
    if (HeaderNamesEqual(field.name, name)) return &field.value;
  }
  return nullptr;
}

std::string_view HeaderList::Get(std::string_view name) const noexcept {
  std::string const* value = Find(name);
  return value ? std::string_view(*value) : std::string_view();
}

void HeaderList::Set(std::string_view name, std::string_view value) {
  auto first = std::find_if(fields_.begin(), fields_.end(),
                            [&](HeaderField const& f) { return HeaderNamesEqual(f.name, name); });
  if (first == fields_.end()) {
    Add(name, value);
    return;
  }
  first->name.assign(name);
  first->value.assign(value);
  fields_.erase(std::remove_if(std::next(first), fields_.end(),
                               [&](HeaderField const& f) { return HeaderNamesEqual(f.name, name); }),
                fields_.end());
}

void HeaderList::Add(std::string_view name, std::string_view value) {
  fields_.push_back(HeaderField{std::string(name), std::string(value)});
}

void HeaderList::Remove(std::string_view name) {
  std::erase_if(fields_, [&](HeaderField const& f) { return HeaderNamesEqual(f.name, name); });
}

}  // namespace WebAccess::Http

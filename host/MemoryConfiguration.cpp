#include "host/MemoryConfiguration.h"

namespace QMHost {

void MemoryConfiguration::SetInteger(const std::u16string& path, const std::u16string& attribute, int value) {
  integers_[{path, attribute}] = value;
}

int MemoryConfiguration::IntegerAttribute(const std::u16string& path, const std::u16string& attribute,
                                          int defaultValue) const {
  const auto it = integers_.find({path, attribute});
  return it == integers_.end() ? defaultValue : it->second;
}

void MemoryConfiguration::ListAppearance(std::array<std::uint8_t, 200>& record, int& a, int& b, int& c) const {
  record.fill(0);
  a = 0;
  b = 0;
  c = 0;
}

}  // namespace QMHost

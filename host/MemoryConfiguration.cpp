/*
 * Keeps integer attributes keyed by path and attribute, and answers lookups from them.
 */
#include "host/MemoryConfiguration.h"

namespace QMHost {

void MemoryConfiguration::SetInteger(const std::u16string& path, const std::u16string& attribute, int value) {
  integers_[{path, attribute}] = value;
}

int MemoryConfiguration::IntegerAttribute(const char16_t* path, const char16_t* attribute, int defaultValue) const {
  // A null path or attribute gets the caller's default and is never looked up.
  if (path == nullptr || attribute == nullptr) return defaultValue;
  const auto it = integers_.find({path, attribute});
  return it == integers_.end() ? defaultValue : it->second;
}

void MemoryConfiguration::ListAppearance(Quillmoor::SDK::ListAppearanceRecord* record) const {
  // The record is reset to its value-initialised state.
  if (record != nullptr) *record = Quillmoor::SDK::ListAppearanceRecord{};
}

}  // namespace QMHost

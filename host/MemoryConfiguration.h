// The stand-in host's configuration: integer attributes by path, with the caller's default
// for anything not set.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "sdk/HostApplication.h"

namespace QMHost {

class MemoryConfiguration final : public Quillmoor::SDK::IConfiguration, public Quillmoor::SDK::IConfigurationNode {
 public:
  void SetInteger(const std::u16string& path, const std::u16string& attribute, int value);

  Quillmoor::SDK::IConfigurationNode* RootNode(int, int, int) override { return this; }
  int IntegerAttribute(const char16_t* path, const char16_t* attribute, int defaultValue) const override;
  void ListAppearance(Quillmoor::SDK::ListAppearanceRecord* record) const override;

 private:
  std::map<std::pair<std::u16string, std::u16string>, int> integers_;
};

}  // namespace QMHost

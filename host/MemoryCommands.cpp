#include "host/MemoryCommands.h"

#include <algorithm>

namespace QMHost {

Quillmoor::SDK::ICommand* MemoryCommandManager::RegisterCommand(int id, std::uint32_t flags, std::uint32_t textKey,
                                                                std::uint32_t secondTextKey) {
  commands_.push_back(std::make_unique<MemoryCommand>(id, flags, textKey, secondTextKey));
  return commands_.back().get();
}

const MemoryCommand* MemoryCommandManager::Find(int id) const {
  const auto it = std::find_if(commands_.begin(), commands_.end(), [&](const auto& c) { return c->Id() == id; });
  return it == commands_.end() ? nullptr : it->get();
}

int MemoryNamedCommandRegistry::Register(const Quillmoor::SDK::NamedCommandRecord& record) {
  records_.push_back(record);
  return registerAnswer_;
}

void MemoryNamedCommandRegistry::AddName(const std::u16string& name, Quillmoor::SDK::ICommand* command) {
  names_.push_back({name, command != nullptr ? command->Id() : 0});
}

}  // namespace QMHost

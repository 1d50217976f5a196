/*
 * Records command and named-command registrations made by the extension. Texts are copied into
 * owned strings so the records stay readable after the extension's memory changes.
 */
#include "host/MemoryCommands.h"

#include <algorithm>

namespace QMHost {

Quillmoor::SDK::ICommand* MemoryCommandManager::RegisterCommand(int id, std::uint32_t flags, std::uint32_t textKey,
                                                                std::uint32_t secondTextKey) {
  // Each command is owned through a unique_ptr, so the pointer handed back stays valid as the
  // vector grows.
  commands_.push_back(std::make_unique<MemoryCommand>(id, flags, textKey, secondTextKey));
  return commands_.back().get();
}

// With duplicate ids, the earliest registration is found.
const MemoryCommand* MemoryCommandManager::Find(int id) const {
  const auto it = std::find_if(commands_.begin(), commands_.end(), [&](const auto& c) { return c->Id() == id; });
  return it == commands_.end() ? nullptr : it->get();
}

namespace {

std::u16string Copy(const char16_t* text) {
  return text != nullptr ? std::u16string(text) : std::u16string();
}

}  // namespace

int MemoryNamedCommandRegistry::Register(const Quillmoor::SDK::NamedCommandRecord* record) {
  // A null record is not recorded and gets 0. Otherwise the answer is whatever SetRegisterAnswer
  // last set, 0 by default.
  if (record == nullptr) return 0;
  records_.push_back({record->recordSize, Copy(record->name), Copy(record->label), Copy(record->secondText),
                      Copy(record->caption), record->reserved1, record->reserved2, Copy(record->parameter)});
  return registerAnswer_;
}

void MemoryNamedCommandRegistry::AddName(const char16_t* name, Quillmoor::SDK::ICommand* command) {
  // A null command is recorded with id 0.
  names_.push_back({Copy(name), command != nullptr ? command->Id() : 0});
}

}  // namespace QMHost

// The stand-in host's command manager and named-command registry: they keep every
// registration so that tests and qmhost can see which commands the extension offers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sdk/HostApplication.h"

namespace QMHost {

class MemoryCommand final : public Quillmoor::SDK::ICommand {
 public:
  MemoryCommand(int id, std::uint32_t flags, std::uint32_t textKey, std::uint32_t secondTextKey)
      : id_(id), flags_(flags), textKey_(textKey), secondTextKey_(secondTextKey) {}
  int Id() const override { return id_; }
  std::uint32_t Flags() const { return flags_; }
  std::uint32_t TextKey() const { return textKey_; }
  std::uint32_t SecondTextKey() const { return secondTextKey_; }

 private:
  int id_;
  std::uint32_t flags_;
  std::uint32_t textKey_;
  std::uint32_t secondTextKey_;
};

class MemoryCommandManager final : public Quillmoor::SDK::ICommandManager {
 public:
  Quillmoor::SDK::ICommand* RegisterCommand(int id, std::uint32_t flags, std::uint32_t textKey,
                                            std::uint32_t secondTextKey) override;
  // Registrations in order; a command registered twice appears twice.
  const std::vector<std::unique_ptr<MemoryCommand>>& Commands() const { return commands_; }
  const MemoryCommand* Find(int id) const;

 private:
  std::vector<std::unique_ptr<MemoryCommand>> commands_;
};

class MemoryNamedCommandRegistry final : public Quillmoor::SDK::INamedCommandRegistry {
 public:
  struct Name {
    std::u16string name;
    int commandId;
  };
  // A registered record with its texts copied out of the extension's memory.
  struct Record {
    std::uint32_t recordSize;
    std::u16string name;
    std::u16string label;
    std::u16string secondText;
    std::u16string caption;
    std::uint64_t reserved1;
    std::uint64_t reserved2;
    std::u16string parameter;
  };

  int Register(const Quillmoor::SDK::NamedCommandRecord* record) override;
  void AddName(const char16_t* name, Quillmoor::SDK::ICommand* command) override;

  // What Register answers (0: the host did not take the record as it is).
  void SetRegisterAnswer(int answer) { registerAnswer_ = answer; }
  const std::vector<Record>& Records() const { return records_; }
  const std::vector<Name>& Names() const { return names_; }

 private:
  int registerAnswer_ = 0;
  std::vector<Record> records_;
  std::vector<Name> names_;
};

}  // namespace QMHost

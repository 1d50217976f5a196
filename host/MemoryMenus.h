// The stand-in host's menus: menus found by key with their submenus, and context menus the
// host opens for the layout view (reached by handle). Every addition is recorded.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sdk/HostApplication.h"

namespace QMHost {

class MemoryMenu final : public Quillmoor::SDK::IMenu {
 public:
  struct Item {
    int commandId;
    std::u16string text;
  };
  struct AddedCommand {
    int commandId;
    int a;
    int b;
  };

  Quillmoor::SDK::IMenu* SubMenu(std::uint32_t key, int a, int b) override;
  void AddCommand(Quillmoor::SDK::ICommand* command, int a, int b) override;
  void AppendItem(int commandId, const char16_t* text) override;

  MemoryMenu& AddSubMenu(std::uint32_t key);
  void RemoveSubMenu(std::uint32_t key) { subMenus_.erase(key); }
  MemoryMenu* FindSubMenu(std::uint32_t key) const;
  const std::vector<Item>& Items() const { return items_; }
  const std::vector<AddedCommand>& Commands() const { return commands_; }

 private:
  std::map<std::uint32_t, std::unique_ptr<MemoryMenu>> subMenus_;
  std::vector<Item> items_;
  std::vector<AddedCommand> commands_;
};

class MemoryMenuManager final : public Quillmoor::SDK::IMenuManager {
 public:
  Quillmoor::SDK::IMenu* FindMenu(std::uint32_t key, int a, int b) override;
  Quillmoor::SDK::IMenu* MenuFromHandle(std::uintptr_t handle) override;

  MemoryMenu& AddMenu(std::uint32_t key);
  void RemoveMenu(std::uint32_t key) { menus_.erase(key); }
  MemoryMenu* Menu(std::uint32_t key) const;
  // An empty context menu as the host opens it for a right click; the handle goes to the callback.
  std::pair<std::uintptr_t, MemoryMenu*> NewContextMenu();
  MemoryMenu* ContextMenu(std::uintptr_t handle) const;

 private:
  std::map<std::uint32_t, std::unique_ptr<MemoryMenu>> menus_;
  std::map<std::uintptr_t, std::unique_ptr<MemoryMenu>> contextMenus_;
  std::uintptr_t nextContextHandle_ = 0x5000;
};

}  // namespace QMHost

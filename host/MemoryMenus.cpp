/*
 * Holds menus in maps keyed by number, each menu owning its submenus the same way, plus context
 * menus keyed by handles taken from a counter. The SDK lookups ignore their int arguments. They
 * only find what the host side added through AddMenu, AddSubMenu or NewContextMenu, and they never
 * create a menu.
 */
#include "host/MemoryMenus.h"

namespace QMHost {

Quillmoor::SDK::IMenu* MemoryMenu::SubMenu(std::uint32_t key, int, int) {
  return FindSubMenu(key);
}

void MemoryMenu::AddCommand(Quillmoor::SDK::ICommand* command, int a, int b) {
  // A null command is recorded with command id 0.
  commands_.push_back({command != nullptr ? command->Id() : 0, a, b});
}

void MemoryMenu::AppendItem(int commandId, const char16_t* text) {
  items_.push_back({commandId, text != nullptr ? text : u""});
}

MemoryMenu& MemoryMenu::AddSubMenu(std::uint32_t key) {
  // operator[] inserts an empty slot for a new key, and the check keeps an existing menu, so
  // adding a key twice returns the same menu with its records.
  auto& menu = subMenus_[key];
  if (!menu) menu = std::make_unique<MemoryMenu>();
  return *menu;
}

MemoryMenu* MemoryMenu::FindSubMenu(std::uint32_t key) const {
  const auto it = subMenus_.find(key);
  return it == subMenus_.end() ? nullptr : it->second.get();
}

Quillmoor::SDK::IMenu* MemoryMenuManager::FindMenu(std::uint32_t key, int, int) {
  return Menu(key);
}

Quillmoor::SDK::IMenu* MemoryMenuManager::MenuFromHandle(std::uintptr_t handle) {
  return ContextMenu(handle);
}

MemoryMenu& MemoryMenuManager::AddMenu(std::uint32_t key) {
  auto& menu = menus_[key];
  if (!menu) menu = std::make_unique<MemoryMenu>();
  return *menu;
}

MemoryMenu* MemoryMenuManager::Menu(std::uint32_t key) const {
  const auto it = menus_.find(key);
  return it == menus_.end() ? nullptr : it->second.get();
}

std::pair<std::uintptr_t, MemoryMenu*> MemoryMenuManager::NewContextMenu() {
  const std::uintptr_t handle = nextContextHandle_++;
  auto& menu = contextMenus_[handle];
  menu = std::make_unique<MemoryMenu>();
  return {handle, menu.get()};
}

MemoryMenu* MemoryMenuManager::ContextMenu(std::uintptr_t handle) const {
  const auto it = contextMenus_.find(handle);
  return it == contextMenus_.end() ? nullptr : it->second.get();
}

}  // namespace QMHost

/*
 * Records each call the extension makes on the panel, and for AddControl creates the host object
 * behind the control. Objects go into the registry given at construction, which owns them and
 * returns their handles. The panel keeps only copies of the arguments.
 */
#include "host/MemoryPanel.h"

#include "host/MemoryTextView.h"
#include "host/MemoryWorkspaceView.h"

namespace QMHost {

namespace SDK = Quillmoor::SDK;

void MemoryButtonBar::AddCommand(SDK::ICommand* command, int imageIndex) {
  buttons_.push_back({command != nullptr ? command->Id() : 0, imageIndex});
}

void MemoryToolbar::SetImageList(int list, bool shared) {
  imageList_ = list;
  imageListShared_ = shared;
}

void MemoryPanel::Setting(int a, int b, int c, int d, int e, int f) {
  settings_.push_back({{a, b, c, d, e, f}});
}

void* MemoryButtonBar::Interface(int type) {
  // The static_cast selects the SDK base, whose address can differ from this under multiple
  // inheritance.
  return type == SDK::HostObjectType::ButtonBar ? static_cast<SDK::IButtonBar*>(this) : nullptr;
}

void* MemoryToolbar::Interface(int type) {
  return type == SDK::HostObjectType::Toolbar ? static_cast<SDK::IToolbar*>(this) : nullptr;
}

void* MemoryPanel::Interface(int type) {
  return type == SDK::HostObjectType::Panel ? static_cast<SDK::IPanel*>(this) : nullptr;
}

SDK::HostHandle MemoryPanel::AddControl(const SDK::PanelControlArguments* given) {
  // A null request still yields a fresh handle but records nothing.
  if (given == nullptr) return registry_.NewHandle();
  const SDK::PanelControlArguments& arguments = *given;
  controls_.push_back(arguments);
  switch (arguments.type) {
    case SDK::HostObjectType::ButtonBar: {
      const SDK::HostHandle bar =
          registry_.AddHostObject(SDK::HostObjectType::ButtonBar, std::make_unique<MemoryButtonBar>());
      return registry_.AddHostObject(SDK::HostObjectType::Toolbar, std::make_unique<MemoryToolbar>(bar));
    }
    case SDK::HostObjectType::FileWorkspaceView:
      return registry_.AddHostObject(arguments.type, std::make_unique<MemoryWorkspaceView>());
    case SDK::HostObjectType::TextView:
      return registry_.AddHostObject(arguments.type,
                                     textViewFactory_ ? textViewFactory_() : std::make_unique<MemoryTextView>());
    default:
      return registry_.NewHandle();
  }
}

void MemoryPanel::SetDisplayValues(std::uint32_t first, int second, int third, int fourth, bool flagA, bool flagB) {
  displayValues_.push_back({first, second, third, fourth, flagA, flagB});
}

void MemoryPanel::SetTextViewFactory(std::function<std::unique_ptr<MemoryHostObject>()> factory) {
  textViewFactory_ = std::move(factory);
}

}  // namespace QMHost

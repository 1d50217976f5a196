// The stand-in host's share panel and the controls it creates on request: toolbar with its
// button bar, layout view and text view. Every call is recorded so that tests and qmhost can
// see how the extension built its panel.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "host/MemoryHostObject.h"
#include "sdk/HostApplication.h"

namespace QMHost {

struct PanelSettingCall {
  std::array<int, 6> values{};
};

struct PanelDisplayValuesCall {
  std::uint32_t first = 0;
  int second = 0, third = 0, fourth = 0;
  bool flagA = false, flagB = false;
};

// Where the panel puts the objects of the controls it creates; the host application owns them.
class HostObjectRegistry {
 public:
  virtual Quillmoor::SDK::HostHandle AddHostObject(int type, std::unique_ptr<MemoryHostObject> object) = 0;
  virtual Quillmoor::SDK::HostHandle NewHandle() = 0;

 protected:
  ~HostObjectRegistry() = default;
};

class MemoryButtonBar final : public Quillmoor::SDK::IButtonBar, public MemoryHostObject {
 public:
  void* Interface(int type) override;
  struct Button {
    int commandId;
    int imageIndex;
  };
  void AddCommand(Quillmoor::SDK::ICommand* command, int imageIndex) override;
  const std::vector<Button>& Buttons() const { return buttons_; }

 private:
  std::vector<Button> buttons_;
};

class MemoryToolbar final : public Quillmoor::SDK::IToolbar, public MemoryHostObject {
 public:
  void* Interface(int type) override;
  explicit MemoryToolbar(Quillmoor::SDK::HostHandle barHandle) : barHandle_(barHandle) {}
  Quillmoor::SDK::HostHandle BarHandle() const override { return barHandle_; }
  void SetImageList(int list, bool shared) override;
  int ImageList() const { return imageList_; }
  bool ImageListShared() const { return imageListShared_; }

 private:
  Quillmoor::SDK::HostHandle barHandle_;
  int imageList_ = 0;
  bool imageListShared_ = false;
};

class MemoryPanel final : public Quillmoor::SDK::IPanel, public MemoryHostObject {
 public:
  void* Interface(int type) override;
  MemoryPanel(HostObjectRegistry& registry, const Quillmoor::SDK::PanelCreateArguments& arguments)
      : registry_(registry), arguments_(arguments) {}

  void Setting(int a, int b, int c, int d, int e, int f) override;
  // Types 710 (toolbar), 650 (layout view) and 670 (text view) get their host objects; any
  // other type gets a handle without an object.
  Quillmoor::SDK::HostHandle AddControl(const Quillmoor::SDK::PanelControlArguments* arguments) override;
  void FinishLayout() override { ++finishLayoutCalls_; }
  void UpdateLayout() override { ++updateLayoutCalls_; }
  void SetDisplayValues(std::uint32_t first, int second, int third, int fourth, bool flagA, bool flagB) override;

  // Builds the object of a text view control; qmhost echoes the activity log through it.
  void SetTextViewFactory(std::function<std::unique_ptr<MemoryHostObject>()> factory);

  const Quillmoor::SDK::PanelCreateArguments& CreateArguments() const { return arguments_; }
  const std::vector<PanelSettingCall>& Settings() const { return settings_; }
  const std::vector<Quillmoor::SDK::PanelControlArguments>& Controls() const { return controls_; }
  const std::vector<PanelDisplayValuesCall>& DisplayValues() const { return displayValues_; }
  int FinishLayoutCalls() const { return finishLayoutCalls_; }
  int UpdateLayoutCalls() const { return updateLayoutCalls_; }

 private:
  HostObjectRegistry& registry_;
  Quillmoor::SDK::PanelCreateArguments arguments_;
  std::function<std::unique_ptr<MemoryHostObject>()> textViewFactory_;
  std::vector<PanelSettingCall> settings_;
  std::vector<Quillmoor::SDK::PanelControlArguments> controls_;
  std::vector<PanelDisplayValuesCall> displayValues_;
  int finishLayoutCalls_ = 0;
  int updateLayoutCalls_ = 0;
};

}  // namespace QMHost

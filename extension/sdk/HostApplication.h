// The host application interface: everything the extension asks of the file manager besides
// the layout view and the text view.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "extension/sdk/HostObject.h"
#include "extension/sdk/Xml.h"

namespace Quillmoor::SDK {

namespace MessageBoxFlags {
inline constexpr unsigned YesNo = 0x4;
inline constexpr unsigned IconError = 0x10;
inline constexpr unsigned IconQuestion = 0x20;
inline constexpr unsigned IconWarning = 0x30;
}  // namespace MessageBoxFlags

namespace MessageBoxResult {
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
}  // namespace MessageBoxResult

// The record both file dialogs take and fill.
struct FileDialogRecord {
  std::u16string defaultExtension;  // up to 128 characters
  std::u16string filter;            // up to 128 characters
  std::u16string path;              // up to 4096 characters; the chosen file on return
  std::u16string secondPath;        // up to 4096 characters
  std::array<std::uint8_t, 3> flags{1, 1, 1};
};

class ICommand {
 public:
  virtual int Id() const = 0;

 protected:
  ~ICommand() = default;
};

class ICommandManager {
 public:
  virtual ICommand* RegisterCommand(int id, std::uint32_t flags, std::uint32_t textKey,
                                    std::uint32_t secondTextKey) = 0;

 protected:
  ~ICommandManager() = default;
};

class IMenu {
 public:
  virtual IMenu* SubMenu(std::uint32_t key, int a, int b) = 0;
  virtual void AddCommand(ICommand* command, int a, int b) = 0;
  // Plain string entry of a context menu.
  virtual void AppendItem(int commandId, const std::u16string& text) = 0;

 protected:
  ~IMenu() = default;
};

class IMenuManager {
 public:
  virtual IMenu* FindMenu(std::uint32_t key, int a, int b) = 0;
  virtual IMenu* MenuFromHandle(std::uintptr_t handle) = 0;

 protected:
  ~IMenuManager() = default;
};

// Record handed to the named-command registry: eight 8-byte fields.
struct NamedCommandRecord {
  std::uint32_t recordSize = 64;
  std::u16string name;
  std::u16string label;
  std::u16string secondText;
  std::u16string caption;
  std::uint64_t reserved1 = 0;
  std::uint64_t reserved2 = 0;
  std::u16string parameter;
};

class INamedCommandRegistry : public IHostObject {
 public:
  // Non-zero when the host took the record as it is.
  virtual int Register(const NamedCommandRecord& record) = 0;
  virtual void AddName(const std::u16string& name, ICommand* command) = 0;
};

class IConfigurationNode {
 public:
  virtual int IntegerAttribute(const std::u16string& path, const std::u16string& attribute, int defaultValue) const = 0;
  // The host's list appearance record: 200 bytes and three integers.
  virtual void ListAppearance(std::array<std::uint8_t, 200>& record, int& a, int& b, int& c) const = 0;

 protected:
  ~IConfigurationNode() = default;
};

class IConfiguration {
 public:
  virtual IConfigurationNode* RootNode(int a, int b, int c) = 0;

 protected:
  ~IConfiguration() = default;
};

class IButtonBar : public IHostObject {
 public:
  virtual void AddCommand(ICommand* command, int imageIndex) = 0;
};

class IToolbar : public IHostObject {
 public:
  virtual HostHandle BarHandle() const = 0;
  virtual void SetImageList(int list, bool shared) = 0;
};

struct PanelControlArguments {
  int type = 0;
  std::uint32_t style = 0;
  int a = 0;
  int b = 0;
  int height = 0;
  int c = 0, d = 0, e = 0, f = 0;
};

class IPanel : public IHostObject {
 public:
  virtual void Setting(int a, int b, int c, int d, int e, int f) = 0;
  virtual HostHandle AddControl(const PanelControlArguments& arguments) = 0;
  virtual void FinishLayout() = 0;
  virtual void UpdateLayout() = 0;
  virtual void SetDisplayValues(std::uint32_t first, int second, int third, int fourth, bool flagA, bool flagB) = 0;
};

struct PanelCreateArguments {
  int type = 0;
  std::uint32_t flag = 0;
  std::uint32_t key = 0;
  std::array<int, 6> values{};
};

class IHostApplication {
 public:
  virtual void Log(int category, int level, const char* format, ...) = 0;
  virtual int MessageBox(const std::u16string& caption, const std::u16string& text, unsigned flags) = 0;
  // Returns the accepted text (at most 1024 characters), or nothing when cancelled.
  virtual std::optional<std::u16string> InputBox(const std::u16string& caption, const std::u16string& prompt) = 0;
  virtual bool OpenFileDialog(FileDialogRecord& record) = 0;
  virtual bool SaveFileDialog(FileDialogRecord& record) = 0;
  virtual bool CopyToClipboard(const std::u16string& text) = 0;
  virtual std::u16string LabelText(std::uint32_t key) = 0;
  virtual std::u16string SecondText(std::uint32_t key) = 0;
  virtual int ScaleSize(int pixels) = 0;
  virtual bool AskPlacement() = 0;
  virtual HostHandle CreatePanel(const PanelCreateArguments& arguments) = 0;
  virtual void DestroyPanel(int type, HostHandle panel) = 0;
  virtual IHostObject* GetHostObject(int type, HostHandle handle) = 0;
  virtual void ReleaseHostObject(int type, IHostObject* object) = 0;
  virtual ICommandManager* CommandManager() = 0;
  virtual IMenuManager* MenuManager() = 0;
  virtual IConfiguration* Configuration() = 0;
  virtual IXmlDocument* NewXmlDocument() = 0;
  virtual int ImageList(int which, bool large) = 0;
  virtual void PanelDisplayValues(std::array<int, 5>& values) = 0;
  // Fills the host information record (1152 bytes); the host version text is UTF-16 at byte 384.
  virtual void HostInfo(std::array<std::uint8_t, 1152>& record) = 0;
  virtual void ExtensionClosing() = 0;
  virtual void ExtensionClosingWithPanel() = 0;
  // The window that owns modal dialogs now (0: none).
  virtual std::uintptr_t ActiveWindow() = 0;

 protected:
  ~IHostApplication() = default;
};

}  // namespace Quillmoor::SDK

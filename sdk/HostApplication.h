// The host application interface: everything the extension asks of the file manager besides
// the layout view and the text view.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sdk/HostObject.h"
#include "sdk/Xml.h"

namespace Quillmoor::SDK {

namespace MessageBoxFlags {
inline constexpr unsigned YesNo = 0x4;
inline constexpr unsigned IconError = 0x10;
inline constexpr unsigned IconQuestion = 0x20;
inline constexpr unsigned IconWarning = 0x30;
}  // namespace MessageBoxFlags

inline constexpr std::size_t kInputBoxCapacity = 1024;

namespace MessageBoxResult {
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
}  // namespace MessageBoxResult

// The record both file dialogs take and fill: fixed fields of UTF-16 units, zero-terminated.
struct FileDialogRecord {
  static constexpr std::size_t kShortField = 128;
  static constexpr std::size_t kPathField = 4096;
  char16_t defaultExtension[kShortField] = {};
  char16_t filter[kShortField] = {};
  char16_t path[kPathField] = {};  // the chosen file on return
  char16_t secondPath[kPathField] = {};
  std::uint8_t flags[3] = {1, 1, 1};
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
  virtual void AppendItem(int commandId, const char16_t* text) = 0;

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
  const char16_t* name = nullptr;
  const char16_t* label = nullptr;
  const char16_t* secondText = nullptr;
  const char16_t* caption = nullptr;
  std::uint64_t reserved1 = 0;
  std::uint64_t reserved2 = 0;
  const char16_t* parameter = nullptr;
};
static_assert(sizeof(NamedCommandRecord) == 64);

class INamedCommandRegistry {
 public:
  // Non-zero when the host took the record as it is.
  virtual int Register(const NamedCommandRecord* record) = 0;
  virtual void AddName(const char16_t* name, ICommand* command) = 0;

 protected:
  ~INamedCommandRegistry() = default;
};

// The host's list appearance record: 200 bytes and three integers.
struct ListAppearanceRecord {
  std::uint8_t bytes[200] = {};
  std::int32_t a = 0;
  std::int32_t b = 0;
  std::int32_t c = 0;
};

class IConfigurationNode {
 public:
  virtual int IntegerAttribute(const char16_t* path, const char16_t* attribute, int defaultValue) const = 0;
  virtual void ListAppearance(ListAppearanceRecord* record) const = 0;

 protected:
  ~IConfigurationNode() = default;
};

class IConfiguration {
 public:
  virtual IConfigurationNode* RootNode(int a, int b, int c) = 0;

 protected:
  ~IConfiguration() = default;
};

class IButtonBar {
 public:
  virtual void AddCommand(ICommand* command, int imageIndex) = 0;

 protected:
  ~IButtonBar() = default;
};

class IToolbar {
 public:
  virtual HostHandle BarHandle() const = 0;
  virtual void SetImageList(int list, bool shared) = 0;

 protected:
  ~IToolbar() = default;
};

struct PanelControlArguments {
  int type = 0;
  std::uint32_t style = 0;
  int a = 0;
  int b = 0;
  int height = 0;
  int c = 0, d = 0, e = 0, f = 0;
};

class IPanel {
 public:
  virtual void Setting(int a, int b, int c, int d, int e, int f) = 0;
  virtual HostHandle AddControl(const PanelControlArguments* arguments) = 0;
  virtual void FinishLayout() = 0;
  virtual void UpdateLayout() = 0;
  virtual void SetDisplayValues(std::uint32_t first, int second, int third, int fourth, bool flagA, bool flagB) = 0;

 protected:
  ~IPanel() = default;
};

struct PanelCreateArguments {
  int type = 0;
  std::uint32_t flag = 0;
  std::uint32_t key = 0;
  int values[6] = {};
};

// The host's five panel display values.
struct PanelDisplayRecord {
  int values[5] = {-1, -1, -1, -1, 0};
};

// The host information record; the host version text is UTF-16 at byte 384.
struct HostInformationRecord {
  static constexpr std::size_t kVersionOffset = 384;
  std::uint8_t bytes[1152] = {};
};

class IHostApplication {
 public:
  virtual void Log(int category, int level, const char* format, ...) = 0;
  virtual int MessageBox(const char16_t* caption, const char16_t* text, unsigned flags) = 0;
  // Leaves the accepted text (zero-terminated, at most kInputBoxCapacity units with the zero) in
  // `buffer`; false when cancelled.
  virtual bool InputBox(const char16_t* caption, const char16_t* prompt, char16_t* buffer) = 0;
  virtual bool OpenFileDialog(FileDialogRecord* record) = 0;
  virtual bool SaveFileDialog(FileDialogRecord* record) = 0;
  virtual bool CopyToClipboard(const char16_t* text) = 0;
  // Texts of the host's string table; they live as long as the host.
  virtual const char16_t* LabelText(std::uint32_t key) = 0;
  virtual const char16_t* SecondText(std::uint32_t key) = 0;
  virtual int ScaleSize(int pixels) = 0;
  virtual bool AskPlacement() = 0;
  virtual HostHandle CreatePanel(const PanelCreateArguments* arguments) = 0;
  virtual void DestroyPanel(int type, HostHandle panel) = 0;
  // The interface of the given type (HostObjectType) for the handle, or null.
  virtual void* GetHostObject(int type, HostHandle handle) = 0;
  virtual void ReleaseHostObject(int type, void* object) = 0;
  virtual ICommandManager* CommandManager() = 0;
  virtual IMenuManager* MenuManager() = 0;
  virtual IConfiguration* Configuration() = 0;
  virtual IXmlDocument* NewXmlDocument() = 0;
  virtual int ImageList(int which, bool large) = 0;
  virtual void PanelDisplayValues(PanelDisplayRecord* values) = 0;
  virtual void HostInfo(HostInformationRecord* record) = 0;
  virtual void ExtensionClosing() = 0;
  virtual void ExtensionClosingWithPanel() = 0;
  // The window that owns modal dialogs now (0: none).
  virtual std::uintptr_t ActiveWindow() = 0;

 protected:
  ~IHostApplication() = default;
};

}  // namespace Quillmoor::SDK

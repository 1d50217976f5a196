// The stand-in host application: every host service the extension asks for, in memory.
// Message, input and file-dialog boxes are answered from scripted queues and recorded; the
// panel's controls, commands, menus and released objects are kept for inspection. qmhost runs
// the extension on it, and tests use it so that the extension is driven through its real
// entry points. Like the real host it is driven from one (UI) thread; only the text views it
// hands out accept appends from any thread.
#pragma once

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/MemoryCommands.h"
#include "host/MemoryConfiguration.h"
#include "host/MemoryMenus.h"
#include "host/MemoryPanel.h"
#include "sdk/HostApplication.h"

namespace QMHost {

class MemoryTextView;
class MemoryWorkspaceView;

struct LogEntry {
  int category;
  int level;
  std::string text;
};

struct MessageBoxCall {
  std::u16string caption;
  std::u16string text;
  unsigned flags;
  int answer;
};

struct InputBoxCall {
  std::u16string caption;
  std::u16string prompt;
};

enum class FileDialogKind { Open, Save };

// A file dialog record's texts as the extension handed them in.
struct FileDialogCall {
  FileDialogKind kind;
  std::u16string defaultExtension;
  std::u16string filter;
  std::u16string path;
  std::array<std::uint8_t, 3> flags;
};

struct ReleasedObject {
  int type;
  void* object;
};

struct DestroyedPanel {
  int type;
  Quillmoor::SDK::HostHandle handle;
};

// Menu keys of the host menu the extension adds its command to.
inline constexpr std::uint32_t kToolsMenuKey = 0x7D4006D;
inline constexpr std::uint32_t kToolsSubMenuKey = 0x1006D;

class MemoryHostApplication final : public Quillmoor::SDK::IHostApplication, private HostObjectRegistry {
 public:
  // Input texts are bounded like the host's input box buffer, which holds the terminator too.
  static constexpr std::size_t kInputBoxCapacity = Quillmoor::SDK::kInputBoxCapacity - 1;
  // The host version text lives at this byte offset of the host information record.
  static constexpr std::size_t kHostVersionOffset = 384;

  MemoryHostApplication();
  ~MemoryHostApplication();
  MemoryHostApplication(const MemoryHostApplication&) = delete;
  MemoryHostApplication& operator=(const MemoryHostApplication&) = delete;

  // --- IHostApplication
  void Log(int category, int level, const char* format, ...) override;
  int MessageBox(const char16_t* caption, const char16_t* text, unsigned flags) override;
  bool InputBox(const char16_t* caption, const char16_t* prompt, char16_t* buffer) override;
  bool OpenFileDialog(Quillmoor::SDK::FileDialogRecord* record) override;
  bool SaveFileDialog(Quillmoor::SDK::FileDialogRecord* record) override;
  bool CopyToClipboard(const char16_t* text) override;
  const char16_t* LabelText(std::uint32_t key) override;
  const char16_t* SecondText(std::uint32_t key) override;
  int ScaleSize(int pixels) override;
  bool AskPlacement() override { return placementAnswer_; }
  Quillmoor::SDK::HostHandle CreatePanel(const Quillmoor::SDK::PanelCreateArguments* arguments) override;
  void DestroyPanel(int type, Quillmoor::SDK::HostHandle panel) override;
  void* GetHostObject(int type, Quillmoor::SDK::HostHandle handle) override;
  void ReleaseHostObject(int type, void* object) override;
  Quillmoor::SDK::ICommandManager* CommandManager() override { return &commands_; }
  Quillmoor::SDK::IMenuManager* MenuManager() override { return &menus_; }
  Quillmoor::SDK::IConfiguration* Configuration() override { return &configuration_; }
  Quillmoor::SDK::IXmlDocument* NewXmlDocument() override;
  int ImageList(int which, bool large) override;
  void PanelDisplayValues(Quillmoor::SDK::PanelDisplayRecord* values) override;
  void HostInfo(Quillmoor::SDK::HostInformationRecord* record) override;
  void ExtensionClosing() override { ++closingCalls_; }
  void ExtensionClosingWithPanel() override { ++closingWithPanelCalls_; }
  std::uintptr_t ActiveWindow() override { return activeWindow_; }

  // --- Scripting the user's answers
  // Answers for the next message boxes, in order. Without one, a box gets the default answer:
  // the one set below, or else its first button (OK, or Yes for the Yes/No kinds).
  void QueueMessageBoxAnswer(int answer) { messageBoxAnswers_.push_back(answer); }
  void SetDefaultMessageBoxAnswer(std::optional<int> answer) { defaultMessageBoxAnswer_ = answer; }
  // The text typed into the next input box, or nothing for Cancel; unscripted boxes are cancelled.
  void QueueInputBoxAnswer(std::optional<std::u16string> answer) { inputBoxAnswers_.push_back(std::move(answer)); }
  // The path chosen in the next open or save dialog, or nothing for Cancel; unscripted dialogs are cancelled.
  void QueueOpenFileAnswer(std::optional<std::u16string> path) { openFileAnswers_.push_back(std::move(path)); }
  void QueueSaveFileAnswer(std::optional<std::u16string> path) { saveFileAnswers_.push_back(std::move(path)); }
  void SetClipboardAvailable(bool available) { clipboardAvailable_ = available; }
  void SetPlacementAnswer(bool answer) { placementAnswer_ = answer; }
  void SetActiveWindow(std::uintptr_t window) { activeWindow_ = window; }
  // Screen dots per inch that ScaleSize scales to (96 = no scaling).
  void SetDpi(int dpi) { dpi_ = dpi; }
  void SetHostVersion(std::u16string version) { hostVersion_ = std::move(version); }
  void SetPanelDisplayValues(const std::array<int, 5>& values) { panelDisplayValues_ = values; }
  // When set, CreatePanel hands out a handle for which no panel object exists.
  void SetPanelCreationFails(bool fails) { panelCreationFails_ = fails; }
  void SetNamedCommandRegistryAvailable(bool available) { namedRegistryAvailable_ = available; }
  // Text views the panel creates echo their lines, as UTF-8, to this stream.
  void SetTextViewEcho(std::ostream* echo) { textViewEcho_ = echo; }
  // Log lines are also written to this stream as they arrive.
  void SetLogEcho(std::ostream* echo) { logEcho_ = echo; }

  // --- What happened
  const std::vector<LogEntry>& LogEntries() const { return log_; }
  const std::vector<MessageBoxCall>& MessageBoxes() const { return messageBoxes_; }
  const std::vector<InputBoxCall>& InputBoxes() const { return inputBoxes_; }
  const std::vector<FileDialogCall>& FileDialogs() const { return fileDialogs_; }
  const std::optional<std::u16string>& ClipboardText() const { return clipboard_; }
  const std::vector<ReleasedObject>& ReleasedObjects() const { return released_; }
  const std::vector<DestroyedPanel>& DestroyedPanels() const { return destroyedPanels_; }
  int ClosingCalls() const { return closingCalls_; }
  int ClosingWithPanelCalls() const { return closingWithPanelCalls_; }
  // XML documents handed out and not yet released.
  int OpenXmlDocuments() const { return openXmlDocuments_; }

  // --- The objects themselves
  MemoryConfiguration& Config() { return configuration_; }
  MemoryCommandManager& Commands() { return commands_; }
  MemoryMenuManager& Menus() { return menus_; }
  MemoryNamedCommandRegistry& NamedCommands() { return namedRegistry_; }
  MemoryHostObject* ObjectAt(Quillmoor::SDK::HostHandle handle) const;
  // The most recently created object of each kind, or null.
  MemoryPanel* Panel() const;
  MemoryWorkspaceView* LayoutView() const;
  MemoryTextView* TextView() const;
  MemoryToolbar* Toolbar() const;
  MemoryButtonBar* ButtonBar() const;

 private:
  struct HostObjectEntry {
    int type;
    std::unique_ptr<MemoryHostObject> object;
  };

  Quillmoor::SDK::HostHandle AddHostObject(int type, std::unique_ptr<MemoryHostObject> object) override;
  Quillmoor::SDK::HostHandle NewHandle() override { return nextHandle_++; }
  MemoryHostObject* LatestOfType(int type) const;
  bool AnswerFileDialog(FileDialogKind kind, std::deque<std::optional<std::u16string>>& answers,
                        Quillmoor::SDK::FileDialogRecord* record);
  int NextMessageBoxAnswer(unsigned flags);
  const char16_t* StringTableText(const char* prefix, std::uint32_t key);

  MemoryConfiguration configuration_;
  MemoryCommandManager commands_;
  MemoryMenuManager menus_;
  MemoryNamedCommandRegistry namedRegistry_;
  std::map<Quillmoor::SDK::HostHandle, HostObjectEntry> objects_;
  Quillmoor::SDK::HostHandle nextHandle_ = 0x1000;

  std::vector<LogEntry> log_;
  std::ostream* logEcho_ = nullptr;
  std::ostream* textViewEcho_ = nullptr;
  std::deque<int> messageBoxAnswers_;
  std::optional<int> defaultMessageBoxAnswer_;
  std::vector<MessageBoxCall> messageBoxes_;
  std::deque<std::optional<std::u16string>> inputBoxAnswers_;
  std::vector<InputBoxCall> inputBoxes_;
  std::deque<std::optional<std::u16string>> openFileAnswers_;
  std::deque<std::optional<std::u16string>> saveFileAnswers_;
  std::vector<FileDialogCall> fileDialogs_;
  std::optional<std::u16string> clipboard_;
  bool clipboardAvailable_ = true;
  bool placementAnswer_ = true;
  std::uintptr_t activeWindow_ = 0;
  int dpi_ = 96;
  std::u16string hostVersion_ = u"12.0.1 (stand-in host)";
  std::array<int, 5> panelDisplayValues_{10, 20, 30, 40, 0};
  // The host's string table as far as it was asked; its texts live as long as the host.
  std::map<std::u16string, std::u16string> stringTable_;
  bool panelCreationFails_ = false;
  bool namedRegistryAvailable_ = true;
  std::vector<ReleasedObject> released_;
  std::vector<DestroyedPanel> destroyedPanels_;
  int closingCalls_ = 0;
  int closingWithPanelCalls_ = 0;
  int openXmlDocuments_ = 0;
};

}  // namespace QMHost

/*
 * Implements the host services in memory. User answers come from queues, then from a default, and
 * every call is recorded. Host objects are kept in a map keyed by handles that increase from
 * 0x1000, so the highest handle of a type is the newest object of that type. Text coming from the
 * extension is copied into owned strings, and texts going back are written into its fixed buffers
 * with truncation.
 */
#include "host/MemoryHostApplication.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host/MemoryTextView.h"
#include "host/MemoryWorkspaceView.h"
#include "host/MemoryXmlDocument.h"
#include "platform/Text.h"

namespace QMHost {

namespace SDK = Quillmoor::SDK;

namespace {

// The length is measured on a copy, because vsnprintf consumes the va_list it reads. A length of
// zero or a formatting error gives an empty string. The extra byte holds the terminator and is
// trimmed off afterwards.
std::string FormatV(const char* format, std::va_list arguments) {
  std::va_list copy;
  va_copy(copy, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, arguments);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

std::u16string KeyText(const char* prefix, std::uint32_t key) {
  char text[32];
  // For key 42 and prefix "Label", the text is "Label 0x0000002A".
  std::snprintf(text, sizeof text, "%s 0x%08X", prefix, static_cast<unsigned>(key));
  return Platform::WidenBytes(text);
}

std::u16string Copy(const char16_t* text) {
  return text != nullptr ? std::u16string(text) : std::u16string();
}

// The text of a fixed record field, up to its terminator or its end.
template <std::size_t N>
std::u16string FieldText(const char16_t (&field)[N]) {
  // A field with no terminator yields all N units.
  return std::u16string(field, std::find(field, field + N, u'\0'));
}

// Copies as much of the text as fits with its terminator.
void CopyInto(char16_t* buffer, std::size_t capacity, std::u16string_view text) {
  // capacity must be at least 1. With capacity 4, "hello" becomes "hel" followed by a terminator.
  const std::size_t length = std::min(text.size(), capacity - 1);
  std::copy_n(text.data(), length, buffer);
  buffer[length] = u'\0';
}

// The button a message box of this kind has focused when it opens.
int FirstButton(unsigned flags) {
  // The low four bits select the button set. Sets not listed here answer OK.
  switch (flags & 0xFu) {
    case 2:
      return 3;  // Abort, Retry, Ignore
    case 3:      // Yes, No, Cancel
    case 4:
      return SDK::MessageBoxResult::Yes;
    case 5:
      return 4;  // Retry, Cancel
    case 6:
      return SDK::MessageBoxResult::Cancel;
    default:
      return SDK::MessageBoxResult::Ok;
  }
}

}  // namespace

MemoryHostApplication::MemoryHostApplication() {
  // The menu and sub-menu are created up front so the extension finds them when it adds its
  // command.
  menus_.AddMenu(kToolsMenuKey).AddSubMenu(kToolsSubMenuKey);
}

MemoryHostApplication::~MemoryHostApplication() = default;

void MemoryHostApplication::Log(int category, int level, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  // A null format logs an empty line. The line is echoed before it is stored.
  std::string text = format != nullptr ? FormatV(format, arguments) : std::string();
  va_end(arguments);
  if (logEcho_ != nullptr) *logEcho_ << "[host log " << category << '/' << level << "] " << text << std::endl;
  log_.push_back({category, level, std::move(text)});
}

int MemoryHostApplication::NextMessageBoxAnswer(unsigned flags) {
  // Answers are taken from the queue first, then from the set default, and only then from the
  // box's first button.
  if (!messageBoxAnswers_.empty()) {
    const int answer = messageBoxAnswers_.front();
    messageBoxAnswers_.pop_front();
    return answer;
  }
  return defaultMessageBoxAnswer_.value_or(FirstButton(flags));
}

int MemoryHostApplication::MessageBox(const char16_t* caption, const char16_t* text, unsigned flags) {
  // The answer is chosen before the call is recorded, so the record holds it.
  const int answer = NextMessageBoxAnswer(flags);
  messageBoxes_.push_back({Copy(caption), Copy(text), flags, answer});
  return answer;
}

bool MemoryHostApplication::InputBox(const char16_t* caption, const char16_t* prompt, char16_t* buffer) {
  inputBoxes_.push_back({Copy(caption), Copy(prompt)});
  // Every box is recorded, even one that fails. With a null buffer the queue is left untouched. A
  // queued nothing means Cancel and returns false.
  if (buffer == nullptr || inputBoxAnswers_.empty()) return false;
  const std::optional<std::u16string> answer = std::move(inputBoxAnswers_.front());
  inputBoxAnswers_.pop_front();
  if (!answer) return false;
  CopyInto(buffer, SDK::kInputBoxCapacity, *answer);
  return true;
}

bool MemoryHostApplication::AnswerFileDialog(FileDialogKind kind, std::deque<std::optional<std::u16string>>& answers,
                                             SDK::FileDialogRecord* record) {
  if (record == nullptr) return false;
  // The record's texts are captured before any answer is written over the path field.
  fileDialogs_.push_back({kind,
                          FieldText(record->defaultExtension),
                          FieldText(record->filter),
                          FieldText(record->path),
                          {record->flags[0], record->flags[1], record->flags[2]}});
  if (answers.empty()) return false;
  const std::optional<std::u16string> path = std::move(answers.front());
  answers.pop_front();
  if (!path) return false;
  CopyInto(record->path, SDK::FileDialogRecord::kPathField, *path);
  return true;
}

bool MemoryHostApplication::OpenFileDialog(SDK::FileDialogRecord* record) {
  return AnswerFileDialog(FileDialogKind::Open, openFileAnswers_, record);
}

bool MemoryHostApplication::SaveFileDialog(SDK::FileDialogRecord* record) {
  return AnswerFileDialog(FileDialogKind::Save, saveFileAnswers_, record);
}

bool MemoryHostApplication::CopyToClipboard(const char16_t* text) {
  // When refused, the previous clipboard text is kept.
  if (!clipboardAvailable_ || text == nullptr) return false;
  clipboard_ = text;
  return true;
}

// The text is built from the prefix and key, then stored in the table so the returned pointer is
// not to a local. LabelText uses the prefix "Label" and SecondText uses "Tip".
const char16_t* MemoryHostApplication::StringTableText(const char* prefix, std::uint32_t key) {
  std::u16string text = KeyText(prefix, key);
  auto& stored = stringTable_[text];
  stored = std::move(text);
  return stored.c_str();
}

const char16_t* MemoryHostApplication::LabelText(std::uint32_t key) {
  return StringTableText("Label", key);
}

const char16_t* MemoryHostApplication::SecondText(std::uint32_t key) {
  return StringTableText("Tip", key);
}

int MemoryHostApplication::ScaleSize(int pixels) {
  // Rounded to the nearest pixel, halves away from zero, as the host's multiply-divide does.
  const long long product = static_cast<long long>(pixels) * dpi_;
  // With pixels 3 at 120 dpi, (360+48)/96 gives 4. With pixels -3, (-360-48)/96 truncates to -4.
  const long long half = product >= 0 ? 48 : -48;
  return static_cast<int>((product + half) / 96);
}

SDK::HostHandle MemoryHostApplication::CreatePanel(const SDK::PanelCreateArguments* arguments) {
  // This handle has no object behind it, so GetHostObject on it returns null.
  if (panelCreationFails_ || arguments == nullptr) return NewHandle();
  HostObjectRegistry& registry = *this;
  auto panel = std::make_unique<MemoryPanel>(registry, *arguments);
  // Each text view the panel creates echoes to the stream set at that moment.
  panel->SetTextViewFactory([this] { return std::make_unique<MemoryTextView>(textViewEcho_); });
  return AddHostObject(SDK::HostObjectType::Panel, std::move(panel));
}

void MemoryHostApplication::DestroyPanel(int type, SDK::HostHandle panel) {
  destroyedPanels_.push_back({type, panel});
}

void* MemoryHostApplication::GetHostObject(int type, SDK::HostHandle handle) {
  // The named registry is reached only through handle 0 and is not kept in the object map.
  if (type == SDK::HostObjectType::NamedCommandRegistry && handle == 0) {
    return namedRegistryAvailable_ ? static_cast<SDK::INamedCommandRegistry*>(&namedRegistry_) : nullptr;
  }
  const auto it = objects_.find(handle);
  // The type asked for must equal the type the object was added under.
  return it != objects_.end() && it->second.type == type ? it->second.object->Interface(type) : nullptr;
}

void MemoryHostApplication::ReleaseHostObject(int type, void* object) {
  // The object is only recorded; nothing is freed.
  released_.push_back({type, object});
}

SDK::IXmlDocument* MemoryHostApplication::NewXmlDocument() {
  ++openXmlDocuments_;
  // The document's release callback decrements the count incremented here.
  return new MemoryXmlDocument([this] { --openXmlDocuments_; });
}

int MemoryHostApplication::ImageList(int which, bool large) {
  // Each (which, large) pair gets its own number: which 3 with large set gives 0x707.
  return 0x700 + which * 2 + (large ? 1 : 0);
}

void MemoryHostApplication::PanelDisplayValues(SDK::PanelDisplayRecord* values) {
  // Exactly five values are written into the record.
  if (values != nullptr) std::copy(panelDisplayValues_.begin(), panelDisplayValues_.end(), values->values);
}

void MemoryHostApplication::HostInfo(SDK::HostInformationRecord* record) {
  if (record == nullptr) return;
  *record = SDK::HostInformationRecord{};
  // At least one zero unit is left after the text as its terminator, and longer versions are
  // truncated.
  constexpr std::size_t kMaxUnits = (sizeof record->bytes - kHostVersionOffset) / sizeof(char16_t) - 1;
  const std::size_t units = std::min(hostVersion_.size(), kMaxUnits);
  std::memcpy(record->bytes + kHostVersionOffset, hostVersion_.data(), units * sizeof(char16_t));
}

SDK::HostHandle MemoryHostApplication::AddHostObject(int type, std::unique_ptr<MemoryHostObject> object) {
  const SDK::HostHandle handle = NewHandle();
  objects_.emplace(handle, HostObjectEntry{type, std::move(object)});
  return handle;
}

MemoryHostObject* MemoryHostApplication::ObjectAt(SDK::HostHandle handle) const {
  const auto it = objects_.find(handle);
  return it == objects_.end() ? nullptr : it->second.object.get();
}

MemoryHostObject* MemoryHostApplication::LatestOfType(int type) const {
  // Walking from the highest handle finds the newest object of the type.
  for (auto it = objects_.rbegin(); it != objects_.rend(); ++it) {
    if (it->second.type == type) return it->second.object.get();
  }
  return nullptr;
}

MemoryPanel* MemoryHostApplication::Panel() const {
  // The result is null if there is no object of this type.
  return dynamic_cast<MemoryPanel*>(LatestOfType(SDK::HostObjectType::Panel));
}

MemoryWorkspaceView* MemoryHostApplication::LayoutView() const {
  return dynamic_cast<MemoryWorkspaceView*>(LatestOfType(SDK::HostObjectType::FileWorkspaceView));
}

MemoryTextView* MemoryHostApplication::TextView() const {
  return dynamic_cast<MemoryTextView*>(LatestOfType(SDK::HostObjectType::TextView));
}

MemoryToolbar* MemoryHostApplication::Toolbar() const {
  return dynamic_cast<MemoryToolbar*>(LatestOfType(SDK::HostObjectType::Toolbar));
}

MemoryButtonBar* MemoryHostApplication::ButtonBar() const {
  return dynamic_cast<MemoryButtonBar*>(LatestOfType(SDK::HostObjectType::ButtonBar));
}

}  // namespace QMHost

// One control of a live dialog, kept in memory: its text, check state, enabled and read-only
// state and text limit, as the dialog code sets them, plus what a user can do with it (type,
// click). User actions reach the dialog as the notifications the window system would send.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/DialogTemplate.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/Geometry.h"

namespace Platform::Ui {

namespace CommandId {
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
}  // namespace CommandId

// Notification codes, with the system's values.
namespace Notification {
inline constexpr int ButtonClicked = 0;
inline constexpr int ComboSelectionChange = 1;
inline constexpr int EditChange = 0x300;
inline constexpr int ListItemChanged = -101;
inline constexpr int ListInsertItem = -102;
inline constexpr int ListDeleteAllItems = -104;
}  // namespace Notification

// The dialog a control lives in, as the control sees it: where its notifications go.
class ControlHost {
 public:
  virtual void ControlCommand(int controlId, int notifyCode) = 0;
  virtual void ControlNotify(int controlId, int code) = 0;

 protected:
  ~ControlHost() = default;
};

class Control {
 public:
  // The longest text an edit control takes when nobody set a limit.
  static constexpr std::size_t kDefaultTextLimit = 32767;

  Control(ControlHost& host, const ControlTemplate& control, PixelRect pixels);
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  int Id() const { return id_; }
  ControlClass Class() const { return class_; }
  std::uint32_t Style() const { return style_; }
  const DialogRect& Placement() const { return placement_; }
  const PixelRect& PixelPlacement() const { return pixels_; }
  bool IsPushButton() const;
  bool IsCheckBox() const;
  bool IsGroupBox() const;
  bool IsOwnerDrawn() const;
  bool IsLabel() const;

  const std::u16string& Text() const { return text_; }
  // The text as read into a buffer of `capacity` characters (one of them for the terminator).
  std::u16string Text(std::size_t capacity) const;
  void SetText(std::u16string text) { text_ = std::move(text); }
  bool IsEnabled() const { return enabled_; }
  void Enable(bool enabled) { enabled_ = enabled; }
  bool IsChecked() const { return checked_; }
  void SetChecked(bool checked) { checked_ = checked; }
  bool IsReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  std::size_t TextLimit() const { return textLimit_; }
  // 0 restores the default limit.
  void LimitText(std::size_t characters) { textLimit_ = characters == 0 ? kDefaultTextLimit : characters; }
  void Invalidate() { ++repaintRequests_; }
  int RepaintRequests() const { return repaintRequests_; }

  // The user replaces the edit's content by typing `text`: nothing is taken by a read-only
  // edit, a digits-only edit refuses other characters, and typing stops at the text limit.
  // Returns how many characters were taken.
  std::size_t Type(std::u16string_view text);
  // The user clicks the button or check box; a disabled control ignores it. An auto check box
  // toggles first. Returns whether the click reached the dialog.
  bool Click();

 protected:
  ControlHost& Host() const { return host_; }

 private:
  ControlHost& host_;
  int id_;
  ControlClass class_;
  std::uint32_t style_;
  DialogRect placement_;
  PixelRect pixels_;
  std::u16string text_;
  bool enabled_ = true;
  bool checked_ = false;
  bool readOnly_;
  std::size_t textLimit_ = kDefaultTextLimit;
  int repaintRequests_ = 0;
};

}  // namespace Platform::Ui

/*
 * Keeps one control's state in memory and turns simulated user input into host notifications. Type
 * and Click update the control first and then call the host, so a handler reading the control sees
 * the new text or check state.
 */
#include "platform/ui/Control.h"

namespace Platform::Ui {

// Only an edit whose template style has EditReadOnly starts read-only; other classes start
// writable whatever their style.
Control::Control(ControlHost& host, const ControlTemplate& control, PixelRect pixels)
    : host_(host),
      id_(control.id),
      class_(control.controlClass),
      style_(control.style),
      placement_(control.placement),
      pixels_(pixels),
      text_(control.text),
      readOnly_(control.controlClass == ControlClass::Edit && (control.style & Style::EditReadOnly) != 0) {}

bool Control::IsPushButton() const {
  const std::uint32_t type = style_ & Style::ButtonTypeMask;
  return class_ == ControlClass::Button && (type == Style::PushButton || type == Style::DefaultPushButton);
}

bool Control::IsCheckBox() const {
  return class_ == ControlClass::Button && (style_ & Style::ButtonTypeMask) == Style::AutoCheckBox;
}

bool Control::IsGroupBox() const {
  return class_ == ControlClass::Button && (style_ & Style::ButtonTypeMask) == Style::GroupBox;
}

bool Control::IsOwnerDrawn() const {
  return class_ == ControlClass::Static && (style_ & Style::StaticTypeMask) == Style::StaticOwnerDraw;
}

bool Control::IsLabel() const {
  return class_ == ControlClass::Static && !IsOwnerDrawn();
}

std::u16string Control::Text(std::size_t capacity) const {
  if (capacity == 0) return {};
  // Keeps room for the terminator: capacity 4 on "hello" gives "hel", and capacity 1 gives an
  // empty string.
  return text_.substr(0, capacity - 1);
}

std::size_t Control::Type(std::u16string_view text) {
  if (class_ != ControlClass::Edit || readOnly_ || !enabled_) return 0;
  const bool digitsOnly = (style_ & Style::EditDigitsOnly) != 0;
  std::u16string typed;
  for (const char16_t c : text) {
    // The limit counts accepted characters only: with limit 3, a digits-only edit given "a1b2c3d4"
    // keeps "123".
    if (typed.size() >= textLimit_) break;
    if (digitsOnly && (c < u'0' || c > u'9')) continue;
    typed.push_back(c);
  }
  text_ = std::move(typed);
  host_.ControlCommand(id_, Notification::EditChange);
  return text_.size();
}

bool Control::Click() {
  if (!enabled_ || !(IsPushButton() || IsCheckBox())) return false;
  if (IsCheckBox()) checked_ = !checked_;
  host_.ControlCommand(id_, Notification::ButtonClicked);
  return true;
}

}  // namespace Platform::Ui

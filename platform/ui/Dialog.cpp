/*
 * Runs a template-built dialog through one modal session and routes simulated window messages to
 * the derived class's handlers. RunModal sizes the dialog from the font's base units at the
 * backend's DPI, gets a window, creates the controls, and runs OnInitDialog and the modal loop. It
 * then tears everything down through Destroy, on normal and exceptional exits alike. Controls
 * report user actions through the private ControlHost side, which forwards to SendCommand, and
 * messages reach handlers only while a window is open.
 */
#include "platform/ui/Dialog.h"

#include <algorithm>
#include <stdexcept>

#include "platform/ui/DialogUnits.h"
#include "platform/ui/Module.h"

namespace Platform::Ui {

namespace {

// Only the ListView and ComboBox classes get a subclass, so Dialog::ListView and Dialog::ComboBox
// can find them by dynamic_cast; every other class becomes a plain Control.
std::unique_ptr<Control> MakeControl(ControlHost& host, const ControlTemplate& control, DialogBaseUnits base) {
  const PixelRect pixels = DialogToPixels(control.placement, base);
  switch (control.controlClass) {
    case ControlClass::ListView:
      return std::make_unique<ListViewControl>(host, control, pixels, base);
    case ControlClass::ComboBox:
      return std::make_unique<ComboBoxControl>(host, control, pixels);
    default:
      return std::make_unique<Control>(host, control, pixels);
  }
}

// Disabled controls, group boxes and statics are skipped; enabled edits, combo boxes, list views
// and other buttons take focus.
bool TakesFocus(const Control& control) {
  if (!control.IsEnabled() || control.IsGroupBox()) return false;
  return control.Class() != ControlClass::Static;
}

}  // namespace

Dialog::Dialog(DialogTemplate dialogTemplate) : template_(std::move(dialogTemplate)) {}

Dialog::~Dialog() = default;

std::optional<int> Dialog::RunModal(WindowHandle owner) {
  if (IsOpen()) throw std::logic_error("the dialog is already running");
  if (!detail::BeginDialogCreation(*this)) return std::nullopt;

  DialogBackend& backend = CurrentDialogBackend();
  const DialogBaseUnits base = BaseUnitsFor(template_.font, backend.ScreenDpi());
  size_ = {HorizontalUnitsToPixels(template_.width, base), VerticalUnitsToPixels(template_.height, base)};
  owner_ = owner;
  endCode_.reset();
  const std::optional<WindowHandle> window = backend.CreateDialogWindow(*this, owner);
  // EndDialogCreation runs whether or not a window came back, pairing every successful
  // BeginDialogCreation.
  detail::EndDialogCreation(*this);
  if (!window) return std::nullopt;

  window_ = *window;
  try {
    CreateControls(base);
    // If OnInitDialog already called EndDialog, the modal loop is never entered and that code is
    // returned after Destroy.
    if (OnInitDialog()) FocusFirstControl();
    if (!HasEnded()) backend.RunModalLoop(*this);
  } catch (...) {
    Destroy();
    throw;
  }
  Destroy();
  return endCode_;
}

void Dialog::EndDialog(int code) {
  // Only the first code counts: EndDialog(1) followed by EndDialog(2) ends the dialog with 1.
  if (!HasEnded()) endCode_ = code;
}

void Dialog::CreateControls(DialogBaseUnits base) {
  controls_.clear();
  for (const ControlTemplate& control : template_.controls) controls_.push_back(MakeControl(*this, control, base));
}

void Dialog::FocusFirstControl() {
  const auto it = std::find_if(controls_.begin(), controls_.end(), [](const auto& c) { return TakesFocus(*c); });
  focusedItem_ = it == controls_.end() ? kNoControlId : (*it)->Id();
}

void Dialog::Destroy() {
  // OnDestroy runs first, while the controls, timers and window still exist, so a handler can read
  // its results from them.
  OnDestroy();
  for (const auto& [timerId, period] : timers_) CurrentDialogBackend().StopTimer(*this, timerId);
  timers_.clear();
  CurrentDialogBackend().DestroyDialogWindow(*this);
  controls_.clear();
  window_ = 0;
  focusedItem_ = kNoControlId;
}

PixelRect Dialog::WindowRect() const {
  if (!IsOpen()) return {};
  return CurrentDialogBackend().WindowRect(window_).value_or(PixelRect{0, 0, size_.width, size_.height});
}

Control* Dialog::FindItem(int id) const {
  // Controls sharing kNoControlId, such as labels and group boxes, are never found by id.
  if (id == kNoControlId) return nullptr;
  const auto it = std::find_if(controls_.begin(), controls_.end(), [&](const auto& c) { return c->Id() == id; });
  return it == controls_.end() ? nullptr : it->get();
}

bool Dialog::HasItem(int id) const {
  return FindItem(id) != nullptr;
}

Control& Dialog::Item(int id) {
  Control* control = FindItem(id);
  if (control == nullptr) throw std::logic_error("no control with id " + std::to_string(id) + " in the open dialog");
  return *control;
}

const Control& Dialog::Item(int id) const {
  return const_cast<Dialog*>(this)->Item(id);
}

ListViewControl& Dialog::ListView(int id) {
  auto* control = dynamic_cast<ListViewControl*>(&Item(id));
  if (control == nullptr) throw std::logic_error("control " + std::to_string(id) + " is not a list view");
  return *control;
}

ComboBoxControl& Dialog::ComboBox(int id) {
  auto* control = dynamic_cast<ComboBoxControl*>(&Item(id));
  if (control == nullptr) throw std::logic_error("control " + std::to_string(id) + " is not a combo box");
  return *control;
}

void Dialog::SendCommand(int id, int notifyCode) {
  if (IsOpen()) OnCommand(id, notifyCode);
}

void Dialog::ControlNotify(int controlId, int code) {
  if (IsOpen()) OnNotify(controlId, code);
}

void Dialog::DeliverTimer(int timerId) {
  if (IsOpen()) OnTimer(timerId);
}

void Dialog::PressEscape() {
  SendCommand(CommandId::Cancel);
}

void Dialog::PressEnter() {
  const auto it = std::find_if(controls_.begin(), controls_.end(), [](const auto& c) {
    return c->Class() == ControlClass::Button && (c->Style() & Style::ButtonTypeMask) == Style::DefaultPushButton;
  });
  // Without a default push button the Ok command is sent, and it is sent even when no control has
  // that id, since only a present but disabled button blocks it.
  const int id = it == controls_.end() ? CommandId::Ok : (*it)->Id();
  const Control* button = FindItem(id);
  if (button == nullptr || button->IsEnabled()) SendCommand(id);
}

std::optional<PixelCanvas> Dialog::RenderItem(int id) {
  const PixelRect pixels = Item(id).PixelPlacement();
  return RenderItem(id, {0, 0, pixels.Width(), pixels.Height()}, pixels.Width(), pixels.Height());
}

std::optional<PixelCanvas> Dialog::RenderItem(int id, const PixelRect& itemRect, int canvasWidth, int canvasHeight) {
  // A closed dialog returns nothing before Item is consulted; an open dialog asked for an unknown
  // id throws from Item.
  if (!IsOpen() || !Item(id).IsOwnerDrawn()) return std::nullopt;
  PixelCanvas canvas(canvasWidth, canvasHeight);
  if (!OnDrawItem(DrawItem{id, canvas, itemRect})) return std::nullopt;
  return canvas;
}

bool Dialog::DeliverDrawItem(const DrawItem& item) {
  if (!IsOpen() || !HasItem(item.controlId) || !Item(item.controlId).IsOwnerDrawn()) return false;
  return OnDrawItem(item);
}

void Dialog::SetTimer(int timerId, unsigned periodMilliseconds) {
  if (!IsOpen()) return;
  timers_[timerId] = periodMilliseconds;
  CurrentDialogBackend().StartTimer(*this, timerId, periodMilliseconds);
}

void Dialog::KillTimer(int timerId) {
  // The backend is called only for timers this dialog recorded, so killing an unknown id does
  // nothing.
  if (timers_.erase(timerId) != 0) CurrentDialogBackend().StopTimer(*this, timerId);
}

std::optional<unsigned> Dialog::TimerPeriod(int timerId) const {
  const auto it = timers_.find(timerId);
  return it == timers_.end() ? std::nullopt : std::optional<unsigned>(it->second);
}

void Dialog::CenterWindow() {
  if (!IsOpen()) return;
  DialogBackend& backend = CurrentDialogBackend();
  const PixelRect workArea = backend.WorkArea();
  const PixelRect around = owner_ != 0 ? backend.WindowRect(owner_).value_or(workArea) : workArea;
  // A window system sizes the window itself (frame, caption, its own font metrics).
  const PixelRect current = backend.WindowRect(window_).value_or(PixelRect{0, 0, size_.width, size_.height});
  const int width = current.Width();
  const int height = current.Height();
  // For example, a 400-pixel-wide window over a work area from 0 to 1920 gets left 760; over an
  // owner at left 1800 and 300 wide it would get 1750, which the clamp below pulls back to 1920 -
  // 400 = 1520.
  int left = around.left + (around.Width() - width) / 2;
  int top = around.top + (around.Height() - height) / 2;
  // Clamping to the right edge before the left edge keeps the top-left corner on screen when the
  // window is larger than the work area.
  left = std::max(std::min(left, workArea.right - width), workArea.left);
  top = std::max(std::min(top, workArea.bottom - height), workArea.top);
  backend.MoveWindow(window_, {left, top, left + width, top + height});
}

int Dialog::ShowMessageBox(const std::u16string& text, const std::u16string& caption, unsigned flags) {
  return CurrentDialogBackend().ShowMessageBox(window_, text, caption, flags);
}

std::optional<int> Dialog::DeviceContextDpi() const {
  return CurrentDialogBackend().DeviceContextDpi(window_);
}

bool Dialog::OnCommand(int, int) {
  return false;
}

bool Dialog::OnTimer(int) {
  return false;
}

bool Dialog::OnNotify(int, int) {
  return false;
}

bool Dialog::OnDrawItem(const DrawItem&) {
  return false;
}

}  // namespace Platform::Ui

/*
 * Builds ControlTemplate values for the common control kinds, each fixing the window class and
 * base style bits so a template lists one control per call.
 */
#include "platform/ui/DialogTemplate.h"

namespace Platform::Ui {

namespace {

ControlTemplate Make(ControlClass controlClass, int id, std::u16string text, std::uint32_t style,
                     DialogRect placement) {
  // Brace order follows the ControlTemplate fields: class, id, text, style, placement.
  return {controlClass, id, std::move(text), style, placement};
}

}  // namespace

ControlTemplate Label(std::u16string text, DialogRect placement, int id) {
  return Make(ControlClass::Static, id, std::move(text), Style::StaticLeft, placement);
}

ControlTemplate CentredLabel(std::u16string text, DialogRect placement, int id) {
  return Make(ControlClass::Static, id, std::move(text), Style::StaticCentre, placement);
}

ControlTemplate OwnerDrawnStatic(int id, std::u16string text, DialogRect placement) {
  // RenderItem and DeliverDrawItem act only on statics with this style.
  return Make(ControlClass::Static, id, std::move(text), Style::StaticOwnerDraw, placement);
}

ControlTemplate GroupBox(std::u16string text, DialogRect placement) {
  // Group boxes get kNoControlId, so Dialog::Item cannot reach them; focus skips them by their
  // style.
  return Make(ControlClass::Button, kNoControlId, std::move(text), Style::GroupBox, placement);
}

ControlTemplate AutoCheckBox(int id, std::u16string text, DialogRect placement) {
  return Make(ControlClass::Button, id, std::move(text), Style::AutoCheckBox, placement);
}

ControlTemplate PushButton(int id, std::u16string text, DialogRect placement) {
  return Make(ControlClass::Button, id, std::move(text), Style::PushButton, placement);
}

ControlTemplate DefaultPushButton(int id, std::u16string text, DialogRect placement) {
  // PressEnter looks for this style to choose the command it sends.
  return Make(ControlClass::Button, id, std::move(text), Style::DefaultPushButton, placement);
}

ControlTemplate EditBox(int id, std::uint32_t style, DialogRect placement) {
  // Edits start with empty text; the caller's style can add the read-only or digits-only behaviour
  // that Control reads.
  return Make(ControlClass::Edit, id, {}, style, placement);
}

ControlTemplate DropDownList(int id, DialogRect placement) {
  return Make(ControlClass::ComboBox, id, {}, Style::ComboDropDownList, placement);
}

ControlTemplate ListView(int id, std::uint32_t style, DialogRect placement) {
  return Make(ControlClass::ListView, id, {}, style, placement);
}

}  // namespace Platform::Ui

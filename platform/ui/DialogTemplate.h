// Dialog templates as resource tables state them: resource id, caption, font, size in dialog
// units and the controls with their window class, id, text, style bits and placement. The style
// bits are the system's own values, so a window backend can pass them on unchanged. The builder
// functions let a template read like the resource script it stands for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace Platform::Ui {

// Controls without an id of their own (labels, group boxes).
inline constexpr int kNoControlId = -1;

enum class ControlClass { Static, Button, Edit, ComboBox, ListView };

namespace Style {
// Static
inline constexpr std::uint32_t StaticLeft = 0x0;
inline constexpr std::uint32_t StaticCentre = 0x1;
inline constexpr std::uint32_t StaticOwnerDraw = 0xD;
inline constexpr std::uint32_t StaticTypeMask = 0x1F;
// Button
inline constexpr std::uint32_t PushButton = 0x0;
inline constexpr std::uint32_t DefaultPushButton = 0x1;
inline constexpr std::uint32_t AutoCheckBox = 0x3;
inline constexpr std::uint32_t GroupBox = 0x7;
inline constexpr std::uint32_t ButtonTypeMask = 0xF;
// Edit
inline constexpr std::uint32_t EditPassword = 0x20;
inline constexpr std::uint32_t EditAutoHorizontalScroll = 0x80;
inline constexpr std::uint32_t EditReadOnly = 0x800;
inline constexpr std::uint32_t EditDigitsOnly = 0x2000;
// Combo box
inline constexpr std::uint32_t ComboDropDownList = 0x3;
// List view
inline constexpr std::uint32_t ListReport = 0x1;
inline constexpr std::uint32_t ListSingleSelection = 0x4;
inline constexpr std::uint32_t ListShowSelectionAlways = 0x8;
}  // namespace Style

struct ControlTemplate {
  ControlClass controlClass = ControlClass::Static;
  int id = kNoControlId;
  std::u16string text;
  std::uint32_t style = 0;
  DialogRect placement;
};

struct DialogFont {
  std::u16string name;
  int pointSize = 0;
};

struct DialogTemplate {
  int resourceId = 0;
  std::u16string caption;
  DialogFont font;
  int width = 0;   // dialog units
  int height = 0;  // dialog units
  std::vector<ControlTemplate> controls;
};

ControlTemplate Label(std::u16string text, DialogRect placement, int id = kNoControlId);
ControlTemplate CentredLabel(std::u16string text, DialogRect placement, int id = kNoControlId);
ControlTemplate OwnerDrawnStatic(int id, std::u16string text, DialogRect placement);
ControlTemplate GroupBox(std::u16string text, DialogRect placement);
ControlTemplate AutoCheckBox(int id, std::u16string text, DialogRect placement);
ControlTemplate PushButton(int id, std::u16string text, DialogRect placement);
ControlTemplate DefaultPushButton(int id, std::u16string text, DialogRect placement);
ControlTemplate EditBox(int id, std::uint32_t style, DialogRect placement);
ControlTemplate DropDownList(int id, DialogRect placement);
ControlTemplate ListView(int id, std::uint32_t style, DialogRect placement);

}  // namespace Platform::Ui

#include "platform/ui/ResourceScript.h"

#include <cstdio>
#include <sstream>
#include <string_view>
#include <utility>

namespace Platform::Ui {

namespace {

struct StyleName {
  std::uint32_t bits;
  std::string_view name;
};

// Control kinds whose style holds a type number in its low bits rather than independent flags.
struct TypedStyle {
  std::uint32_t mask;
  std::vector<StyleName> types;
};

std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// Joins the names of the known bits and writes what remains as a number.
std::string FlagNames(std::uint32_t style, const std::vector<StyleName>& flags) {
  std::string names;
  const auto add = [&](std::string_view name) {
    if (!names.empty()) names += " | ";
    names += name;
  };
  for (const StyleName& flag : flags) {
    if ((style & flag.bits) != flag.bits) continue;
    add(flag.name);
    style &= ~flag.bits;
  }
  if (style != 0) add(Hex(style));
  return names;
}

std::string TypedNames(std::uint32_t style, const TypedStyle& typed) {
  const std::uint32_t type = style & typed.mask;
  std::string names;
  for (const StyleName& known : typed.types) {
    if (known.bits == type) names = known.name;
  }
  if (names.empty()) names = Hex(type);
  const std::uint32_t rest = style & ~typed.mask;
  return rest == 0 ? names : names + " | " + Hex(rest);
}

const TypedStyle kStaticTypes{
    Style::StaticTypeMask,
    {{Style::StaticLeft, "SS_LEFT"}, {Style::StaticCentre, "SS_CENTER"}, {Style::StaticOwnerDraw, "SS_OWNERDRAW"}}};
const TypedStyle kButtonTypes{Style::ButtonTypeMask,
                              {{Style::PushButton, "BS_PUSHBUTTON"},
                               {Style::DefaultPushButton, "BS_DEFPUSHBUTTON"},
                               {Style::AutoCheckBox, "BS_AUTOCHECKBOX"},
                               {Style::GroupBox, "BS_GROUPBOX"}}};
const std::vector<StyleName> kEditFlags{{Style::EditPassword, "ES_PASSWORD"},
                                        {Style::EditAutoHorizontalScroll, "ES_AUTOHSCROLL"},
                                        {Style::EditReadOnly, "ES_READONLY"},
                                        {Style::EditDigitsOnly, "ES_NUMBER"}};
const std::vector<StyleName> kComboFlags{{Style::ComboDropDownList, "CBS_DROPDOWNLIST"}};
const std::vector<StyleName> kListFlags{{Style::ListReport, "LVS_REPORT"},
                                        {Style::ListSingleSelection, "LVS_SINGLESEL"},
                                        {Style::ListShowSelectionAlways, "LVS_SHOWSELALWAYS"}};

struct ControlLine {
  std::string_view windowClass;
  std::string style;
  std::string_view extendedStyle;  // empty: none
};

// What the resource compiler needs for one control: its window class, every style bit, and
// the sunken edge that entry fields and lists carry.
ControlLine Describe(const ControlTemplate& control) {
  switch (control.controlClass) {
    case ControlClass::Static:
      return {"Static", TypedNames(control.style, kStaticTypes) + " | WS_CHILD | WS_VISIBLE | WS_GROUP", {}};
    case ControlClass::Button: {
      const bool groupBox = (control.style & Style::ButtonTypeMask) == Style::GroupBox;
      return {"Button",
              TypedNames(control.style, kButtonTypes) + " | WS_CHILD | WS_VISIBLE" + (groupBox ? "" : " | WS_TABSTOP"),
              {}};
    }
    case ControlClass::Edit: {
      const std::string flags = FlagNames(control.style, kEditFlags);
      return {"Edit", (flags.empty() ? "ES_LEFT" : flags) + " | WS_CHILD | WS_VISIBLE | WS_TABSTOP",
              "WS_EX_CLIENTEDGE"};
    }
    case ControlClass::ComboBox:
      return {
          "ComboBox", FlagNames(control.style, kComboFlags) + " | WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP", {}};
    case ControlClass::ListView:
      return {"SysListView32", FlagNames(control.style, kListFlags) + " | WS_CHILD | WS_VISIBLE | WS_TABSTOP",
              "WS_EX_CLIENTEDGE"};
  }
  return {"Static", "WS_CHILD | WS_VISIBLE", {}};
}

// A string literal: plain for ASCII, wide with escapes otherwise. Quotes double, backslashes
// escape, as the resource compiler reads them.
std::string Quoted(const std::u16string& text) {
  bool ascii = true;
  for (const char16_t unit : text) ascii = ascii && unit >= 0x20 && unit < 0x7F;
  std::string literal = ascii ? "\"" : "L\"";
  for (const char16_t unit : text) {
    if (unit == u'"') {
      literal += "\"\"";
    } else if (unit == u'\\') {
      literal += "\\\\";
    } else if (unit >= 0x20 && unit < 0x7F) {
      literal += static_cast<char>(unit);
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%04X", static_cast<unsigned>(unit));
      literal += escape;
    }
  }
  return literal + "\"";
}

void WriteDialog(std::ostream& out, const DialogTemplate& dialog) {
  out << dialog.resourceId << " DIALOGEX 0, 0, " << dialog.width << ", " << dialog.height << "\n"
      << "STYLE DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU\n"
      << "CAPTION " << Quoted(dialog.caption) << "\n"
      << "FONT " << dialog.font.pointSize << ", " << Quoted(dialog.font.name) << ", 400, 0, 0x1\n"
      << "BEGIN\n";
  for (const ControlTemplate& control : dialog.controls) {
    const ControlLine line = Describe(control);
    const DialogRect& at = control.placement;
    out << "    CONTROL " << Quoted(control.text) << ", " << control.id << ", \"" << line.windowClass << "\", "
        << line.style << ", " << at.x << ", " << at.y << ", " << at.width << ", " << at.height;
    if (!line.extendedStyle.empty()) out << ", " << line.extendedStyle;
    out << "\n";
  }
  out << "END\n";
}

}  // namespace

std::string WriteResourceScript(const std::vector<DialogTemplate>& dialogs, const std::string& origin) {
  std::ostringstream out;
  out << "// Generated from " << origin << "; do not edit.\n"
      << "#include <windows.h>\n"
      << "#include <commctrl.h>\n";
  for (const DialogTemplate& dialog : dialogs) {
    out << "\n";
    WriteDialog(out, dialog);
  }
  return out.str();
}

}  // namespace Platform::Ui

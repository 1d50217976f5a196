// The Windows library's dialog resources come from the checked-in Resources.rc; these tests
// keep it equal to what the templates give and check how the writer states a template.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "extension/ui/ResourceScriptText.h"
#include "platform/ui/Control.h"

namespace {

using namespace Platform::Ui;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ResourceScriptTest, CheckedInScriptMatchesTheTemplates) {
  const std::string checkedIn = ReadFile(QM_RESOURCE_SCRIPT_PATH);
  ASSERT_FALSE(checkedIn.empty()) << "cannot read " << QM_RESOURCE_SCRIPT_PATH;
  EXPECT_EQ(checkedIn, ResourceScriptText())
      << "Resources.rc is out of date: cmake --build build --target update_resource_script";
}

TEST(ResourceScriptTest, WritesOneDialogWithEveryKindOfControl) {
  const DialogTemplate dialog{777,
                              u"Say \"hi\" \\ there",
                              {u"Segoe UI", 9},
                              200,
                              100,
                              {
                                  Label(u"Name:", {1, 2, 3, 4}),
                                  CentredLabel(u"centre", {5, 6, 7, 8}, 900),
                                  OwnerDrawnStatic(901, u"drawn", {0, 0, 10, 10}),
                                  GroupBox(u"Group", {0, 0, 50, 50}),
                                  AutoCheckBox(902, u"Check", {0, 0, 20, 10}),
                                  DefaultPushButton(CommandId::Ok, u"OK", {0, 0, 50, 14}),
                                  PushButton(CommandId::Cancel, u"Cancel", {0, 0, 50, 14}),
                                  EditBox(903, 0, {0, 0, 10, 10}),
                                  EditBox(904, Style::EditPassword | Style::EditDigitsOnly | 0x4, {0, 0, 10, 10}),
                                  DropDownList(905, {0, 0, 30, 60}),
                                  ListView(906, Style::ListReport | Style::ListSingleSelection, {0, 0, 90, 60}),
                                  Label(u"caf\u00e9", {0, 0, 9, 9}),
                              }};
  const std::string expected = R"(// Generated from a test; do not edit.
#include <windows.h>
#include <commctrl.h>

777 DIALOGEX 0, 0, 200, 100
STYLE DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU
CAPTION "Say ""hi"" \\ there"
FONT 9, "Segoe UI", 400, 0, 0x1
BEGIN
    CONTROL "Name:", -1, "Static", SS_LEFT | WS_CHILD | WS_VISIBLE | WS_GROUP, 1, 2, 3, 4
    CONTROL "centre", 900, "Static", SS_CENTER | WS_CHILD | WS_VISIBLE | WS_GROUP, 5, 6, 7, 8
    CONTROL "drawn", 901, "Static", SS_OWNERDRAW | WS_CHILD | WS_VISIBLE | WS_GROUP, 0, 0, 10, 10
    CONTROL "Group", -1, "Button", BS_GROUPBOX | WS_CHILD | WS_VISIBLE, 0, 0, 50, 50
    CONTROL "Check", 902, "Button", BS_AUTOCHECKBOX | WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 20, 10
    CONTROL "OK", 1, "Button", BS_DEFPUSHBUTTON | WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 50, 14
    CONTROL "Cancel", 2, "Button", BS_PUSHBUTTON | WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 50, 14
    CONTROL "", 903, "Edit", ES_LEFT | WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 10, 10, WS_EX_CLIENTEDGE
    CONTROL "", 904, "Edit", ES_PASSWORD | ES_NUMBER | 0x4 | WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 10, 10, WS_EX_CLIENTEDGE
    CONTROL "", 905, "ComboBox", CBS_DROPDOWNLIST | WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP, 0, 0, 30, 60
    CONTROL "", 906, "SysListView32", LVS_REPORT | LVS_SINGLESEL | WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 90, 60, WS_EX_CLIENTEDGE
    CONTROL L"caf\x00E9", -1, "Static", SS_LEFT | WS_CHILD | WS_VISIBLE | WS_GROUP, 0, 0, 9, 9
END
)";
  EXPECT_EQ(WriteResourceScript({dialog}, "a test"), expected);
}

}  // namespace

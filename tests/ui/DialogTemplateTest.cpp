// The dialogs' resources, checked against the resource tables the dialogs were designed with:
// a wrong id or position here breaks the dialog code or the layout on screen.
#include <gtest/gtest.h>

#include "extension/ui/Resources.h"
#include "platform/ui/Control.h"

namespace {

using namespace Platform::Ui;

// One control as its table describes it: class, id, text and placement in dialog units. Styles are
// checked separately in each test.
struct Expected {
  ControlClass controlClass;
  int id;
  std::u16string text;
  DialogRect placement;
};

// A whole dialog's expectation together with the template under test; name labels any failures.
struct TemplateCase {
  const char* name;
  DialogTemplate dialog;
  int resourceId;
  std::u16string caption;
  DialogFont font;
  int width, height;
  std::vector<Expected> controls;
};

// SCOPED_TRACE tags every failure with the case name, and control failures also carry their index.
// ASSERT_EQ on the counts returns before the loop, so a mismatched list never indexes past the end
// of either vector.
void ExpectTemplate(const TemplateCase& c) {
  SCOPED_TRACE(c.name);
  EXPECT_EQ(c.dialog.resourceId, c.resourceId);
  EXPECT_EQ(c.dialog.caption, c.caption);
  EXPECT_EQ(c.dialog.font.name, c.font.name);
  EXPECT_EQ(c.dialog.font.pointSize, c.font.pointSize);
  EXPECT_EQ(c.dialog.width, c.width);
  EXPECT_EQ(c.dialog.height, c.height);
  ASSERT_EQ(c.dialog.controls.size(), c.controls.size());
  for (std::size_t i = 0; i < c.controls.size(); ++i) {
    const ControlTemplate& actual = c.dialog.controls[i];
    const Expected& expected = c.controls[i];
    EXPECT_EQ(actual.controlClass, expected.controlClass) << i;
    EXPECT_EQ(actual.id, expected.id) << i;
    EXPECT_EQ(actual.text, expected.text) << i;
    EXPECT_EQ(actual.placement, expected.placement) << i;
  }
}

// Short aliases keep each expected control on one line.
constexpr auto Static = ControlClass::Static;
constexpr auto Button = ControlClass::Button;
constexpr auto Edit = ControlClass::Edit;

TEST(DialogTemplateTest, PropertiesDialog) {
  ExpectTemplate({"properties",
                  Resource::PropertiesTemplate(),
                  101,
                  u"Web Access - Share Properties",
                  {u"MS Shell Dlg", 8},
                  310,
                  177,
                  {
                      {Static, kNoControlId, u"Name", {7, 7, 151, 8}},
                      {Edit, 1004, u"", {7, 21, 151, 14}},
                      {Button, kNoControlId, u"Allow", {6, 49, 153, 70}},
                      {Button, 1001, u"Upload", {18, 66, 38, 10}},
                      {Button, 1002, u"Download", {18, 81, 48, 10}},
                      {Button, 1, u"OK", {199, 156, 50, 14}},
                      {Button, 2, u"Cancel", {253, 156, 50, 14}},
                  }});
  // Indices follow the table above: 2 is the Allow group box, 3 the Upload check box and 5 the OK
  // button. Only the bits under ButtonTypeMask are compared, so other style bits may differ.
  const auto& controls = Resource::PropertiesTemplate().controls;
  EXPECT_EQ(controls[2].style & Style::ButtonTypeMask, Style::GroupBox);
  EXPECT_EQ(controls[3].style & Style::ButtonTypeMask, Style::AutoCheckBox);
  EXPECT_EQ(controls[5].style & Style::ButtonTypeMask, Style::DefaultPushButton);
}

TEST(DialogTemplateTest, SettingsDialog) {
  ExpectTemplate({"settings",
                  Resource::SettingsTemplate(),
                  103,
                  u"Web Access - Session Settings",
                  {u"Segoe UI", 9},
                  280,
                  136,
                  {
                      {Static, kNoControlId, u"Port:", {10, 12, 55, 10}},
                      {Edit, 1010, u"", {70, 10, 65, 14}},
                      {Static, kNoControlId, u"Password (optional):", {10, 38, 115, 10}},
                      {Edit, 1011, u"", {10, 51, 260, 14}},
                      {Static,
                       kNoControlId,
                       u"Leave blank for access without a password. When a password is set, use username 'share'.",
                       {10, 72, 260, 22}},
                      {Static, kNoControlId, u"These settings apply to this session only.", {10, 98, 260, 10}},
                      {Button, 1, u"OK", {161, 115, 50, 14}},
                      {Button, 2, u"Cancel", {218, 115, 50, 14}},
                  }});
  // Index 1 is the port box and 3 the password box. EXPECT_TRUE on the & only checks that the flag
  // bit is set.
  const auto& controls = Resource::SettingsTemplate().controls;
  EXPECT_TRUE(controls[1].style & Style::EditDigitsOnly);
  EXPECT_TRUE(controls[3].style & Style::EditPassword);
}

TEST(DialogTemplateTest, SharingDialog) {
  ExpectTemplate({"sharing",
                  Resource::SharingTemplate(),
                  104,
                  u"Web Access - Sharing Link",
                  {u"Segoe UI", 9},
                  330,
                  316,
                  {
                      {Static, kNoControlId, u"Network address:", {12, 12, 306, 10}},
                      {ControlClass::ComboBox, 1020, u"", {12, 26, 306, 90}},
                      {Edit, 1021, u"", {12, 49, 306, 16}},
                      {Button, 1022, u"Copy URL", {12, 72, 90, 16}},
                      {Button, 1023, u"Open in browser", {108, 72, 110, 16}},
                      {Static, kNoControlId, u"Scan to open on your phone", {12, 96, 306, 10}},
                      {Static, 1024, u"Sharing URL QR code", {80, 110, 170, 150}},
                      {Static, 1025, u"", {12, 266, 306, 26}},
                      {Button, 1, u"Close", {258, 296, 60, 14}},
                  }});
  // Index 2 is the URL box, 5 the centred caption and 6 the QR code control. The QR code control's
  // rectangle is the one DialogUnitsTest converts to pixels.
  const auto& controls = Resource::SharingTemplate().controls;
  EXPECT_TRUE(controls[2].style & Style::EditReadOnly);
  EXPECT_EQ(controls[5].style & Style::StaticTypeMask, Style::StaticCentre);
  EXPECT_EQ(controls[6].style & Style::StaticTypeMask, Style::StaticOwnerDraw);
}

TEST(DialogTemplateTest, TransfersDialog) {
  ExpectTemplate({"transfers",
                  Resource::TransfersTemplate(),
                  105,
                  u"Web Access - Active Transfers",
                  {u"Segoe UI", 9},
                  540,
                  230,
                  {
                      {ControlClass::ListView, 1030, u"", {10, 10, 520, 166}},
                      {Static, 1032, u"", {10, 182, 520, 20}},
                      {Button, 1031, u"Cancel selected", {10, 207, 90, 14}},
                      {Button, 1, u"Close", {470, 207, 60, 14}},
                  }});
  // The whole style is compared, so any extra or missing style bit on the list view fails.
  EXPECT_EQ(Resource::TransfersTemplate().controls[0].style,
            Style::ListReport | Style::ListSingleSelection | Style::ListShowSelectionAlways);
}

}  // namespace

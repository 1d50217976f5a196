#include "extension/ui/Resources.h"

#include "platform/ui/Control.h"

namespace Resource {

using Platform::Ui::AutoCheckBox;
using Platform::Ui::CentredLabel;
using Platform::Ui::DefaultPushButton;
using Platform::Ui::DialogTemplate;
using Platform::Ui::DropDownList;
using Platform::Ui::EditBox;
using Platform::Ui::GroupBox;
using Platform::Ui::Label;
using Platform::Ui::ListView;
using Platform::Ui::OwnerDrawnStatic;
using Platform::Ui::PushButton;
namespace CommandId = Platform::Ui::CommandId;
namespace Id = Resource::Control;
namespace Style = Platform::Ui::Style;

DialogTemplate PropertiesTemplate() {
  return {PropertiesDialog,
          u"Web Access - Share Properties",
          {u"MS Shell Dlg", 8},
          310,
          177,
          {
              Label(u"Name", {7, 7, 151, 8}),
              EditBox(Id::NameEdit, Style::EditAutoHorizontalScroll, {7, 21, 151, 14}),
              GroupBox(u"Allow", {6, 49, 153, 70}),
              AutoCheckBox(Id::UploadCheck, u"Upload", {18, 66, 38, 10}),
              AutoCheckBox(Id::DownloadCheck, u"Download", {18, 81, 48, 10}),
              DefaultPushButton(CommandId::Ok, u"OK", {199, 156, 50, 14}),
              PushButton(CommandId::Cancel, u"Cancel", {253, 156, 50, 14}),
          }};
}

DialogTemplate SettingsTemplate() {
  return {SettingsDialog,
          u"Web Access - Session Settings",
          {u"Segoe UI", 9},
          280,
          136,
          {
              Label(u"Port:", {10, 12, 55, 10}),
              EditBox(Id::PortEdit, Style::EditDigitsOnly | Style::EditAutoHorizontalScroll, {70, 10, 65, 14}),
              Label(u"Password (optional):", {10, 38, 115, 10}),
              EditBox(Id::PasswordEdit, Style::EditPassword | Style::EditAutoHorizontalScroll, {10, 51, 260, 14}),
              Label(u"Leave blank for access without a password. When a password is set, use username 'share'.",
                    {10, 72, 260, 22}),
              Label(u"These settings apply to this session only.", {10, 98, 260, 10}),
              DefaultPushButton(CommandId::Ok, u"OK", {161, 115, 50, 14}),
              PushButton(CommandId::Cancel, u"Cancel", {218, 115, 50, 14}),
          }};
}

DialogTemplate SharingTemplate() {
  return {SharingDialog,
          u"Web Access - Sharing Link",
          {u"Segoe UI", 9},
          330,
          316,
          {
              Label(u"Network address:", {12, 12, 306, 10}),
              DropDownList(Id::AddressList, {12, 26, 306, 90}),
              EditBox(Id::UrlEdit, Style::EditReadOnly | Style::EditAutoHorizontalScroll, {12, 49, 306, 16}),
              PushButton(Id::CopyButton, u"Copy URL", {12, 72, 90, 16}),
              PushButton(Id::OpenButton, u"Open in browser", {108, 72, 110, 16}),
              CentredLabel(u"Scan to open on your phone", {12, 96, 306, 10}),
              OwnerDrawnStatic(Id::QrCode, u"Sharing URL QR code", {80, 110, 170, 150}),
              Label(u"", {12, 266, 306, 26}, Id::StatusLabel),
              DefaultPushButton(CommandId::Ok, u"Close", {258, 296, 60, 14}),
          }};
}

DialogTemplate TransfersTemplate() {
  constexpr std::uint32_t kListStyle = Style::ListReport | Style::ListSingleSelection | Style::ListShowSelectionAlways;
  return {TransfersDialog,
          u"Web Access - Active Transfers",
          {u"Segoe UI", 9},
          540,
          230,
          {
              ListView(Id::TransferList, kListStyle, {10, 10, 520, 166}),
              Label(u"", {10, 182, 520, 20}, Id::TransferNote),
              PushButton(Id::CancelTransferButton, u"Cancel selected", {10, 207, 90, 14}),
              DefaultPushButton(CommandId::Ok, u"Close", {470, 207, 60, 14}),
          }};
}

std::vector<DialogTemplate> AllTemplates() {
  return {PropertiesTemplate(), SettingsTemplate(), SharingTemplate(), TransfersTemplate()};
}

}  // namespace Resource

// The extension's dialog resources: template ids, control ids and the dialog templates. These
// tables are the one description of the dialogs: the headless backend reads them, and
// Resources.rc, which the Windows library carries as its dialog resources, is generated from
// them (qm_resource_script; the ui tests fail when the two differ).
#pragma once

#include <vector>

#include "platform/ui/DialogTemplate.h"

namespace Resource {

inline constexpr int PropertiesDialog = 101;
inline constexpr int SettingsDialog = 103;
inline constexpr int SharingDialog = 104;
inline constexpr int TransfersDialog = 105;

namespace Control {
// Share properties
inline constexpr int UploadCheck = 1001;
inline constexpr int DownloadCheck = 1002;
inline constexpr int NameEdit = 1004;
// Session settings
inline constexpr int PortEdit = 1010;
inline constexpr int PasswordEdit = 1011;
// Sharing link
inline constexpr int AddressList = 1020;
inline constexpr int UrlEdit = 1021;
inline constexpr int CopyButton = 1022;
inline constexpr int OpenButton = 1023;
inline constexpr int QrCode = 1024;
inline constexpr int StatusLabel = 1025;
// Transfers
inline constexpr int TransferList = 1030;
inline constexpr int CancelTransferButton = 1031;
inline constexpr int TransferNote = 1032;
}  // namespace Control

Platform::Ui::DialogTemplate PropertiesTemplate();
Platform::Ui::DialogTemplate SettingsTemplate();
Platform::Ui::DialogTemplate SharingTemplate();
Platform::Ui::DialogTemplate TransfersTemplate();
// Every template above, in resource id order.
std::vector<Platform::Ui::DialogTemplate> AllTemplates();

}  // namespace Resource

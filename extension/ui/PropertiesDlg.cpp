#include "extension/ui/PropertiesDlg.h"

#include "extension/ui/Resources.h"

namespace Ui = Platform::Ui;
namespace Id = Resource::Control;

PropertiesDlg::PropertiesDlg(std::u16string name, bool uploadAllowed, bool downloadAllowed)
    : Dialog(Resource::PropertiesTemplate()),
      name_(std::move(name)),
      uploadAllowed_(uploadAllowed),
      downloadAllowed_(downloadAllowed) {}

bool PropertiesDlg::OnInitDialog() {
  CenterWindow();
  Item(Id::NameEdit).SetText(name_);
  Item(Id::NameEdit).SetReadOnly(true);
  Item(Id::UploadCheck).SetChecked(uploadAllowed_);
  Item(Id::DownloadCheck).SetChecked(downloadAllowed_);
  return true;
}

bool PropertiesDlg::OnCommand(int id, int) {
  switch (id) {
    case Ui::CommandId::Ok:
      uploadAllowed_ = Item(Id::UploadCheck).IsChecked();
      downloadAllowed_ = Item(Id::DownloadCheck).IsChecked();
      EndDialog(Ui::CommandId::Ok);
      return true;
    case Ui::CommandId::Cancel:
      EndDialog(Ui::CommandId::Cancel);
      return true;
    default:
      return false;
  }
}

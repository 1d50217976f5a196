// The Share Properties dialog: shows a layout row's name read-only and lets the user allow or
// refuse upload and download. Fill it through the constructor, run it, and read the two flags
// after it ended with OK.
#pragma once

#include <string>

#include "platform/ui/Dialog.h"

class PropertiesDlg final : public Platform::Ui::Dialog {
 public:
  PropertiesDlg(std::u16string name, bool uploadAllowed, bool downloadAllowed);

  const std::u16string& Name() const { return name_; }
  bool UploadAllowed() const { return uploadAllowed_; }
  bool DownloadAllowed() const { return downloadAllowed_; }

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int id, int notifyCode) override;

 private:
  std::u16string name_;
  bool uploadAllowed_;
  bool downloadAllowed_;
};

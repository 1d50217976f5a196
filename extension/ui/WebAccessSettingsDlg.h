// The Session Settings dialog: port and optional password for the next sharing session. Fill
// it through the constructor, run it, and after OK read Port(), Password() and PasswordUtf8()
// (what the web server holds). Nothing here is stored anywhere else.
#pragma once

#include <string>
#include <string_view>

#include "platform/ui/Dialog.h"

class WebAccessSettingsDlg final : public Platform::Ui::Dialog {
 public:
  static constexpr std::size_t kMaxPasswordLength = 128;
  // For the plugin's message box when the dialog cannot be opened.
  static constexpr std::u16string_view kOpenFailedText = u"Could not open the session settings dialog.";

  WebAccessSettingsDlg(int port, std::u16string password);
  ~WebAccessSettingsDlg() override;

  int Port() const { return port_; }
  const std::u16string& Password() const { return password_; }
  // The password as the web server compares it; empty for no password.
  std::string PasswordUtf8() const;

 protected:
  bool OnInitDialog() override;
  bool OnCommand(int id, int notifyCode) override;

 private:
  void Accept();

  int port_;
  std::u16string password_;
};

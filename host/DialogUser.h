// A person at the extension's dialogs, as the stand-in host plays one: operates the controls of
// the modal dialog a command opens, by control id, and reads what they show. On Linux the
// dialogs are the dialog framework's headless windows, reached through its driver; on Windows
// they are real windows that the extension created in its own library, reached only through
// window messages, as any program on the desktop would.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "host/QrModules.h"

namespace QMHost {

class DialogUser {
 public:
  virtual void TypeText(int id, const std::u16string& text) = 0;
  virtual void SetChecked(int id, bool checked) = 0;
  // Presses a button; false when it is disabled.
  virtual bool Press(int id) = 0;
  // Presses OK or Cancel; true when the dialog then ended.
  virtual bool Close(int id) = 0;
  virtual std::u16string ItemText(int id) = 0;

  virtual int ComboCount(int id) = 0;
  virtual std::u16string ComboEntry(int id, int index) = 0;
  virtual void Choose(int id, int index) = 0;

  virtual int ListRowCount(int id) = 0;
  virtual int ListColumnCount(int id) = 0;
  virtual std::u16string ListCell(int id, int row, int column) = 0;
  // The number the dialog attached to the row.
  virtual std::uint64_t ListRowData(int id, int row) = 0;
  virtual void SelectListRow(int id, int row) = 0;

  // The QR code the owner-drawn control shows, read from its pixels.
  virtual std::optional<QrModules> ReadQrCode(int id) = 0;

 protected:
  ~DialogUser() = default;
};

// The dialog's OK and Cancel buttons.
inline constexpr int kOkButton = 1;
inline constexpr int kCancelButton = 2;

// Runs `command`, which opens a modal dialog captioned `caption`, while `user` works in it.
// `user` must end the dialog; a dialog it leaves open is cancelled.
void RunDialogCommand(const std::u16string& caption, const std::function<void()>& command,
                      const std::function<void(DialogUser&)>& user);

}  // namespace QMHost

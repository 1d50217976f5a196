// The dialogs as the dialog framework's headless windows, which this program shares with the
// extension library: the user works in them from inside the modal loop, through the driver.
#include "host/DialogUser.h"
#include "platform/ui/ComboBoxControl.h"
#include "platform/ui/Dialog.h"
#include "platform/ui/DialogBackend.h"
#include "platform/ui/ListViewControl.h"

namespace QMHost {
namespace {

// The QR control is drawn onto a square canvas this large, so that each module is whole pixels.
constexpr int kQrCanvasSide = 512;

class HeadlessDialogUser final : public DialogUser {
 public:
  explicit HeadlessDialogUser(Platform::Ui::Dialog& dialog) : dialog_(dialog) {}

  void TypeText(int id, const std::u16string& text) override { dialog_.Item(id).SetText(text); }
  void SetChecked(int id, bool checked) override { dialog_.Item(id).SetChecked(checked); }
  bool Press(int id) override { return dialog_.Item(id).Click(); }
  bool Close(int id) override {
    dialog_.SendCommand(id);
    return dialog_.HasEnded();
  }
  std::u16string ItemText(int id) override { return dialog_.Item(id).Text(); }

  int ComboCount(int id) override { return dialog_.ComboBox(id).Count(); }
  std::u16string ComboEntry(int id, int index) override { return dialog_.ComboBox(id).EntryText(index); }
  void Choose(int id, int index) override { dialog_.ComboBox(id).Choose(index); }

  int ListRowCount(int id) override { return dialog_.ListView(id).RowCount(); }
  int ListColumnCount(int id) override { return static_cast<int>(dialog_.ListView(id).Columns().size()); }
  std::u16string ListCell(int id, int row, int column) override { return dialog_.ListView(id).CellText(row, column); }
  std::uint64_t ListRowData(int id, int row) override { return dialog_.ListView(id).RowData(row); }
  void SelectListRow(int id, int row) override { dialog_.ListView(id).ClickRow(row); }

  std::optional<QrModules> ReadQrCode(int id) override {
    const Platform::Ui::PixelRect square{0, 0, kQrCanvasSide, kQrCanvasSide};
    const auto canvas = dialog_.RenderItem(id, square, kQrCanvasSide, kQrCanvasSide);
    if (!canvas) return std::nullopt;
    return QrModules::FromCanvas(*canvas);
  }

 private:
  Platform::Ui::Dialog& dialog_;
};

// The driver is in place for one command only.
class DriverInPlace {
 public:
  explicit DriverInPlace(Platform::Ui::DialogDriver driver) {
    Platform::Ui::CurrentDialogBackend().SetDriver(std::move(driver));
  }
  ~DriverInPlace() { Platform::Ui::CurrentDialogBackend().SetDriver(nullptr); }
  DriverInPlace(const DriverInPlace&) = delete;
  DriverInPlace& operator=(const DriverInPlace&) = delete;
};

}  // namespace

void RunDialogCommand(const std::u16string&, const std::function<void()>& command,
                      const std::function<void(DialogUser&)>& user) {
  const DriverInPlace driver([&](Platform::Ui::Dialog& dialog) {
    HeadlessDialogUser person(dialog);
    user(person);
  });
  command();
}

}  // namespace QMHost

// A drop-down list in memory: its entries and the selected one. A selection the user makes
// reaches the dialog as a selection-change command; one the dialog's code makes does not.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/Control.h"

namespace Platform::Ui {

class ComboBoxControl final : public Control {
 public:
  using Control::Control;

  int AddString(std::u16string text);
  void ResetContent();
  int Count() const { return static_cast<int>(entries_.size()); }
  const std::u16string& EntryText(int index) const;
  // -1 when nothing is selected.
  int CurrentSelection() const { return selection_; }
  // An index outside the entries clears the selection and returns false.
  bool SetCurrentSelection(int index);

  // The user picks an entry; false (and nothing sent) for a disabled list or a bad index.
  bool Choose(int index);

 private:
  std::vector<std::u16string> entries_;
  int selection_ = -1;
};

}  // namespace Platform::Ui

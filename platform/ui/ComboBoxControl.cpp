/*
 * Keeps a combo box's entries and selection in memory, and only Choose notifies the host.
 */
#include "platform/ui/ComboBoxControl.h"

#include <stdexcept>

namespace Platform::Ui {

int ComboBoxControl::AddString(std::u16string text) {
  entries_.push_back(std::move(text));
  // Returns the new entry's index.
  return Count() - 1;
}

void ComboBoxControl::ResetContent() {
  entries_.clear();
  // The old indexes are gone, so the selection is cleared too.
  selection_ = -1;
}

const std::u16string& ComboBoxControl::EntryText(int index) const {
  if (index < 0 || index >= Count()) throw std::out_of_range("combo box entry out of range");
  return entries_[static_cast<std::size_t>(index)];
}

bool ComboBoxControl::SetCurrentSelection(int index) {
  const bool valid = index >= 0 && index < Count();
  selection_ = valid ? index : -1;
  return valid;
}

bool ComboBoxControl::Choose(int index) {
  if (!IsEnabled() || index < 0 || index >= Count()) return false;
  // The selection changes before the command goes out, so a handler reading CurrentSelection sees
  // the new index.
  selection_ = index;
  Host().ControlCommand(Id(), Notification::ComboSelectionChange);
  return true;
}

}  // namespace Platform::Ui

// Writes dialog templates as a resource script, so that the resource compiler builds real
// dialog resources from the same tables the headless backend reads. Generic window styles that
// a resource editor adds to every control of a kind (child, visible, tab stop, border) are added
// here; the template holds only what distinguishes one control from another.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/DialogTemplate.h"

namespace Platform::Ui {

// The whole script: the headers it needs, then one DIALOGEX per template, in the given order.
// `origin` names what the script was generated from, for the comment at its top.
std::string WriteResourceScript(const std::vector<DialogTemplate>& dialogs, const std::string& origin);

}  // namespace Platform::Ui

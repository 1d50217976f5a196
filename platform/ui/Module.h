// The dialog framework's state for one loaded library: set up when the library is attached to
// the process (it records the UI thread) and torn down when it is detached. While a dialog is
// being created it sits in the module's list of dialogs being created; a dialog cannot be
// prepared while the module is detached or when that bookkeeping fails for lack of memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <thread>

namespace Platform::Ui {

class Dialog;

// `resourceModule` is the library that holds the dialog resources (its module handle on
// Windows; 0 for the program's own); a window backend creates dialogs from them.
void AttachModule(std::uintptr_t resourceModule = 0);
void DetachModule();
std::uintptr_t ResourceModule();
bool IsModuleAttached();
std::thread::id ModuleThread();

// Makes the next `count` dialog preparations fail as they do when memory runs out.
void FailNextDialogPreparations(int count);

namespace detail {
// False when the dialog cannot be prepared; otherwise it is listed until EndDialogCreation.
bool BeginDialogCreation(const Dialog& dialog);
void EndDialogCreation(const Dialog& dialog);
std::size_t DialogsBeingCreated();
}  // namespace detail

}  // namespace Platform::Ui

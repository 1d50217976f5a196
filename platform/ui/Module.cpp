/*
 * Keeps one process-wide record, created on first use and guarded by a single mutex. It holds
 * whether the library is attached, its resource module, the thread that attached it, the dialogs
 * between BeginDialogCreation and EndDialogCreation, and how many preparations are still to fail
 * on purpose. Attaching and detaching both empty the list of dialogs; only detaching also clears
 * the pending failures.
 */
#include "platform/ui/Module.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace Platform::Ui {

namespace {

struct ModuleState {
  std::mutex mutex;
  bool attached = false;
  std::thread::id thread;
  std::uintptr_t resourceModule = 0;
  std::vector<const Dialog*> beingCreated;
  int failuresToSimulate = 0;
};

ModuleState& State() {
  static ModuleState state;
  return state;
}

}  // namespace

void AttachModule(std::uintptr_t resourceModule) {
  ModuleState& state = State();
  std::lock_guard lock(state.mutex);
  state.attached = true;
  state.resourceModule = resourceModule;
  state.thread = std::this_thread::get_id();
  state.beingCreated.clear();
}

void DetachModule() {
  ModuleState& state = State();
  std::lock_guard lock(state.mutex);
  state.attached = false;
  state.resourceModule = 0;
  state.thread = {};
  state.beingCreated.clear();
  state.failuresToSimulate = 0;
}

bool IsModuleAttached() {
  ModuleState& state = State();
  std::lock_guard lock(state.mutex);
  return state.attached;
}

std::uintptr_t ResourceModule() {
  ModuleState& state = State();
  std::lock_guard lock(state.mutex);
  return state.resourceModule;
}

std::thread::id ModuleThread() {
  ModuleState& state = State();
  std::lock_guard lock(state.mutex);
  return state.thread;
}

void FailNextDialogPreparations(int count) {
  ModuleState& state = State();
  std::lock_guard lock(state.mutex);
  // Negative counts become 0.
  state.failuresToSimulate = std::max(count, 0);
}

namespace detail {

bool BeginDialogCreation(const Dialog& dialog) {
  ModuleState& state = State();
  std::lock_guard lock(state.mutex);
  // The attached check comes first, so simulated failures are used up only while the module is
  // attached.
  if (!state.attached) return false;
  if (state.failuresToSimulate > 0) {
    --state.failuresToSimulate;
    return false;
  }
  try {
    state.beingCreated.push_back(&dialog);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void EndDialogCreation(const Dialog& dialog) {
  ModuleState& state = State();
  std::lock_guard lock(state.mutex);
  // Removes every entry for this dialog; a dialog that is not listed changes nothing.
  std::erase(state.beingCreated, &dialog);
}

std::size_t DialogsBeingCreated() {
  ModuleState& state = State();
  std::lock_guard lock(state.mutex);
  return state.beingCreated.size();
}

}  // namespace detail

}  // namespace Platform::Ui

// Tests' way into the one moment at which File::RenameNoReplace can be raced on this system:
// after the old name was found to be the open file and before the file gets its new name. A
// program that may write in the folder could swap the old name for a file of its own just
// then; tests put such a swap at that moment instead of hoping to hit it.
#pragma once

#include <functional>

namespace Platform::Posix {

// Runs `step` at that moment in every rename that follows, on the renaming thread; an empty
// step ends it. Set it only while no rename runs.
void SetRenameRaceStep(std::function<void()> step);

}  // namespace Platform::Posix

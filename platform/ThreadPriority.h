// How this process's threads share the processors with each other.
#pragma once

namespace Platform {

// Moves the calling thread a step below the process's normal priority, for threads that carry
// bulk work (long transfers, scans of large folders): when the processors are all busy, the
// threads that answer short requests get them first, and the bulk still runs whenever they wait.
// A thread cannot raise itself back without privileges, so it is for threads that only ever
// carry bulk. Does nothing where the system refuses.
void LowerCurrentThreadPriority();

}  // namespace Platform

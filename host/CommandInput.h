// qmhost's main loop input: the lines typed on standard input, and the stop requests that end
// the loop (Ctrl+C everywhere, SIGTERM where signals exist, a console close on Windows).
#pragma once

#include <functional>
#include <string>

namespace QMHost {

// Called once, before sharing starts, so a stop request from then on ends the loop cleanly.
void InstallStopHandlers();

// Hands every complete line typed to onLine until onLine answers false or a stop is requested.
// Without input (a closed or detached terminal) the loop waits for a stop request.
void ReadCommandsUntilStop(const std::function<bool(const std::string&)>& onLine);

}  // namespace QMHost

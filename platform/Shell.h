// Hands a URL to the desktop's browser.
#pragma once

#include <string>

namespace Platform {

// Starts the desktop's URL opener (no shell involved, so the URL is never interpreted as a
// command); true when it could be started.
bool OpenUrlInBrowser(const std::u16string& url);

}  // namespace Platform

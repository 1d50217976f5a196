// What the sign-in check needs on credential bytes: their Base64 text, a comparison whose time
// does not depend on where the texts differ, and unguessable bytes for session tokens.
#pragma once

#include <string>
#include <string_view>

namespace Platform {

// Standard Base64 with padding, on one line.
std::string EncodeBase64(std::string_view bytes);

// Whether both texts hold the same bytes. Texts of different lengths differ at once; for texts
// of equal length every byte is looked at.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

// count bytes from the system's cryptographic random source. Throws when it fails.
std::string RandomBytes(std::size_t count);

}  // namespace Platform

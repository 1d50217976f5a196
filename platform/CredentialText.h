// The two operations the sign-in check needs on credential bytes: their Base64 text and a
// comparison whose time does not depend on where the texts differ.
#pragma once

#include <string>
#include <string_view>

namespace Platform {

// Standard Base64 with padding, on one line.
std::string EncodeBase64(std::string_view bytes);

// Whether both texts hold the same bytes. Texts of different lengths differ at once; for texts
// of equal length every byte is looked at.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace Platform

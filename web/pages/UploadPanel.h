// The upload panel of a writable folder's page. The uploader script reads the destination
// from the hidden input "parentId", draws its interface into "uploader" and its errors into
// "FileUploadError"; the inline script starts it.
#pragma once

#include <string>
#include <string_view>

namespace WebAccess {

// Empty for an empty identifier. The identifier goes in unescaped: only texts that the
// identifier parser accepted (hexadecimal digits, '-' and braces) reach here.
std::string BuildUploadPanel(std::string_view idText);

}  // namespace WebAccess

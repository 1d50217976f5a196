#include "web/server/SignInCredential.h"

#include <algorithm>
#include <optional>

#include "platform/CredentialText.h"
#include "platform/Text.h"

namespace WebAccess {
namespace {

std::string BasicValueOf(std::string_view passwordBytes) {
  return "Basic " + Platform::EncodeBase64("share:" + std::string(passwordBytes));
}

// The password's ISO-8859-1 bytes; nothing when it is not valid UTF-8 or has a character
// beyond U+00FF.
std::optional<std::string> Latin1Of(std::string_view passwordUtf8) {
  const std::optional<std::u16string> text = Platform::Utf8ToUtf16Strict(passwordUtf8);
  if (!text || std::any_of(text->begin(), text->end(), [](char16_t c) { return c > 0xFF; })) return std::nullopt;
  std::string bytes;
  bytes.reserve(text->size());
  for (const char16_t c : *text) bytes += static_cast<char>(static_cast<unsigned char>(c));
  return bytes;
}

}  // namespace

std::string MakeExpectedAuthorization(std::string_view passwordUtf8) {
  if (passwordUtf8.empty()) return {};
  return BasicValueOf(passwordUtf8);
}

SignInCredential::SignInCredential(std::string_view passwordUtf8)
    : utf8Form_(MakeExpectedAuthorization(passwordUtf8)), latin1Form_(utf8Form_) {
  if (passwordUtf8.empty()) return;
  if (const std::optional<std::string> latin1 = Latin1Of(passwordUtf8)) latin1Form_ = BasicValueOf(*latin1);
}

bool SignInCredential::Accepts(std::string_view authorization) const {
  if (!IsRequired()) return true;
  // Both comparisons run, whichever form matches, so the time taken tells nothing of which.
  const bool asUtf8 = Platform::ConstantTimeEqual(authorization, utf8Form_);
  const bool asLatin1 = Platform::ConstantTimeEqual(authorization, latin1Form_);
  return asUtf8 || asLatin1;
}

}  // namespace WebAccess

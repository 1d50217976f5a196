#include "platform/CredentialText.h"

#include <windows.h>
// After windows.h, which it builds on.
#include <bcrypt.h>
#include <wincrypt.h>

#include <stdexcept>

namespace Platform {

std::string EncodeBase64(std::string_view bytes) {
  if (bytes.empty()) return {};
  const auto* data = reinterpret_cast<const BYTE*>(bytes.data());
  const auto length = static_cast<DWORD>(bytes.size());
  constexpr DWORD kFlags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
  DWORD size = 0;
  if (!CryptBinaryToStringA(data, length, kFlags, nullptr, &size)) return {};
  std::string encoded(size, '\0');
  if (!CryptBinaryToStringA(data, length, kFlags, encoded.data(), &size)) return {};
  encoded.resize(size);  // the second call reports the length without the terminating NUL
  return encoded;
}

// Windows offers no user-mode constant-time comparison, so it is this one loop: every byte
// pair is combined into the result, with no branch or early exit on the data.
bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference =
        static_cast<unsigned char>(difference | (static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i])));
  }
  return difference == 0;
}

std::string RandomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  if (count > 0 && !BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()),
                                                   static_cast<ULONG>(count), BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    throw std::runtime_error("no random bytes available");
  }
  return bytes;
}

}  // namespace Platform

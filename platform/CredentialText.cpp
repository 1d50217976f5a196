/*
 * Implements the Base64 encoding and the comparison declared in the header, using OpenSSL's
 * EVP_EncodeBlock and CRYPTO_memcmp.
 */
#include "platform/CredentialText.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace Platform {

std::string EncodeBase64(std::string_view bytes) {
  // Four characters for each three-byte group (rounded up), plus the NUL that EVP_EncodeBlock
  // writes; for example 5 bytes give room for 9, trimmed to 8.
  std::string encoded(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  encoded.resize(static_cast<std::size_t>(length));
  return encoded;
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace Platform

// The session password as the "Authorization" values that sign in with it. Browsers encode a
// non-ASCII password in UTF-8 or, some of them despite the challenge's charset, in ISO-8859-1;
// both encodings of the same password sign in.
//
// Threads: built before the server runs and only read while it runs.
#pragma once

#include <string>
#include <string_view>

namespace WebAccess {

class SignInCredential {
 public:
  // Sign-in off: every request passes.
  SignInCredential() = default;
  // Sign-in with this password; an empty password switches sign-in off.
  explicit SignInCredential(std::string_view passwordUtf8);

  bool IsRequired() const { return !utf8Form_.empty(); }
  // Whether the header value is one of the two forms. Both comparisons always run in full, so
  // the time taken tells neither whether nor which form matched.
  bool Accepts(std::string_view authorization) const;

 private:
  std::string utf8Form_;
  // The same as utf8Form_ when the password has no ISO-8859-1 form (or is plain ASCII).
  std::string latin1Form_;
};

// "Basic " and the Base64 form of "share:" followed by the password's UTF-8 bytes; empty for
// an empty password.
std::string MakeExpectedAuthorization(std::string_view passwordUtf8);

}  // namespace WebAccess

// Invariant checks for the fuzz targets. A failed check prints what was expected and aborts, so
// libFuzzer keeps the input as a crash; unlike assert it stays on in optimised builds.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <exception>

#define QM_FUZZ_CHECK(condition)                                                             \
  do {                                                                                       \
    if (!(condition)) {                                                                      \
      std::fprintf(stderr, "%s:%d: invariant failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                          \
    }                                                                                        \
  } while (false)

namespace FuzzSupport {

// Runs one input through a target body; an exception that escapes a parser is a finding too.
template <typename Body>
int RunGuarded(Body&& body) {
  try {
    body();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "exception escaped the parser: %s\n", error.what());
    std::abort();
  } catch (...) {
    std::fprintf(stderr, "exception of unknown type escaped the parser\n");
    std::abort();
  }
  return 0;
}

}  // namespace FuzzSupport

// Boost.JSON compiled from its sources into the fuzz target that reads upload metadata, so the
// parser carries libFuzzer's coverage hooks; Debian's prebuilt library has none, and the
// fuzzer would be blind to everything inside the parser. Its definitions take precedence
// over the shared library's.
#include <boost/json/src.hpp>

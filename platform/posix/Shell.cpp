#include "platform/Shell.h"

#include <spawn.h>
#include <sys/wait.h>

#include "platform/Text.h"

extern char** environ;

namespace Platform {

bool OpenUrlInBrowser(const std::u16string& url) {
  const auto utf8 = Utf16ToUtf8Strict(url);
  if (!utf8 || utf8->empty()) return false;
  std::string program = "xdg-open";
  std::string argument = *utf8;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
  // xdg-open hands the URL on and exits quickly; reap it so no zombie stays behind.
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace Platform

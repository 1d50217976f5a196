// qmhost: the stand-in host program. Loads the extension, builds its share panel, shares the
// given folders and files (or the current folder) and prints the activity log, the sharing
// addresses and a QR code to scan. Lines on standard input act as host commands.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "host/CommandInput.h"
#include "host/ExtensionLibrary.h"
#include "host/HostSession.h"
#include "host/MemoryHostApplication.h"
#include "platform/Text.h"

namespace {

// Printed alone on standard output for --help or -h, and after "qmhost: " and the reason on
// standard error for any other usage error; main tells the two apart by whether the error message
// is empty.
constexpr const char* kUsage =
    R"(Usage: qmhost [--port N] [--password-file FILE] [--layout FILE.xml] [--read-only] [--qr-image FILE.pbm]
              [--extension DIR] [PATH...]

Shares folders and files with browsers on this machine and the local network.

  --port N              listen on port N (default 9001)
  --password-file FILE  require sign-in as user "share" with the first line of FILE
  --layout FILE.xml     share the layout saved in FILE.xml (see README.md for its form)
  --read-only           browsers may download but not upload into the given PATHs
  --qr-image FILE.pbm   also write the QR code of the first address as a bitmap
  --extension DIR       load the extension from DIR, by full path, as the file manager loads
                        it from its extensions folder (default: qmhost's own folder)
  --help                show this text
  PATH...               folders and files to share; with neither PATH nor --layout, the
                        current folder is shared. qmhost does not start when none of the
                        PATHs can be shared and no layout is given.

While it runs, type a command and press Enter:
  transfers    list running uploads and downloads
  cancel ID    cancel the transfer with that id
  stop         stop sharing
  start        start sharing again
  quit         stop sharing and exit (so do Ctrl+C and SIGTERM)
)";

// The empty virtual folder the extension puts into every new layout.
constexpr std::u16string_view kStarterFolderName = u"Virtual Folder";

// An empty optional means the option was not given; Run then skips that step or falls back to its
// default extension path.
struct Options {
  std::optional<int> port;
  std::optional<std::string> passwordFile;
  std::optional<std::string> layout;
  std::optional<std::string> qrImage;
  std::optional<std::string> extensionFolder;
  bool readOnly = false;
  std::vector<std::string> paths;
};

class UsageError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads the arguments left to right, so a repeated option overwrites its earlier value. Every
// argument not starting with "--", apart from -h, becomes a path, even "-x". Help is signalled as
// a UsageError with an empty message.
Options ParseOptions(int argc, char** argv) {
  Options options;
  // Takes the next argument as the option's value and advances i past it, so the loop does not
  // read it again; an option given last has no value and is a usage error.
  const auto value = [&](int& i, const std::string& name) -> std::string {
    if (i + 1 >= argc) throw UsageError(name + " needs a value");
    return argv[++i];
  };
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") throw UsageError("");
    if (argument == "--port") {
      const std::string text = value(i, argument);
      std::size_t used = 0;
      int port = -1;
      try {
        // std::stoi throws on text with no digits or outside the int range, leaving port at -1,
        // which the check below rejects. For "9001x" it returns 9001 with used = 4, so the length
        // check rejects the trailing text.
        port = std::stoi(text, &used);
      } catch (const std::exception&) {
      }
      // Example: "9001" passes; "0", "70000" and "80 " fail. A leading space passes, since stoi
      // skips it.
      if (used != text.size() || port < 1 || port > 65535) {
        throw UsageError("--port needs a number from 1 to 65535, not \"" + text + "\"");
      }
      options.port = port;
    } else if (argument == "--password-file") {
      options.passwordFile = value(i, argument);
    } else if (argument == "--layout") {
      options.layout = value(i, argument);
    } else if (argument == "--qr-image") {
      options.qrImage = value(i, argument);
    } else if (argument == "--extension") {
      options.extensionFolder = value(i, argument);
    } else if (argument == "--read-only") {
      options.readOnly = true;
    } else if (argument.starts_with("--")) {
      throw UsageError("unknown option " + argument);
    } else {
      options.paths.push_back(argument);
    }
  }
  return options;
}

// Resolves against the current folder and removes "." and ".." by text alone, without following
// links: "a/../b" run from /srv becomes /srv/b. The result is handed to the session as UTF-16.
std::u16string AbsolutePath(const std::string& path) {
  return Platform::Utf8ToUtf16Lenient(std::filesystem::absolute(path).lexically_normal().string());
}

// Adds each path to the layout and reports those that cannot be shared; the number added.
std::size_t ShareablePaths(QMHost::HostSession& session, const std::vector<std::string>& paths, bool readOnly) {
  std::size_t added = 0;
  for (const std::string& path : paths) {
    std::error_code error;
    // The error_code form keeps a permission or I/O failure from throwing; such a path is reported
    // as missing, like one that does not exist.
    if (!std::filesystem::exists(path, error)) {
      std::cerr << "qmhost: cannot share " << path << ": no such file or folder\n";
    } else if (!session.AddPath(AbsolutePath(path), readOnly)) {
      std::cerr << "qmhost: cannot share " << path << "\n";
    } else {
      ++added;
    }
  }
  return added;
}

// Only the first line becomes the password, and a trailing CR from a CRLF file is dropped; an
// empty file gives an empty password. Throws when the file cannot be opened, which main reports
// with exit status 1.
std::string FirstLineOf(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the password file " + file);
  std::string line;
  std::getline(in, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string Utf8(const std::u16string& text) {
  return Platform::Utf16ToUtf8Lenient(text);
}

// The activity log reaches standard output from the server's threads at any time. Each
// printout is therefore written with a single stream insertion (one locked stdio write), so
// that a log line never lands inside it.
void Print(const std::string& text) {
  std::cout << text << std::flush;
}

// Builds the whole printout in one string, so Print writes it in a single insertion. Only the
// first link's QR code is shown and written as a bitmap, at 8 pixels per module.
void PrintSharingLinks(QMHost::HostSession& session, const Options& options) {
  const std::vector<QMHost::SharingLink> links = session.ReadSharingLinks();
  std::ostringstream out;
  out << "Open one of these addresses in a browser:\n";
  for (const auto& link : links) out << "  " << Utf8(link.label) << "  " << Utf8(link.url) << "\n";
  if (!links.empty() && links.front().qrCode) {
    out << "Scan to open " << Utf8(links.front().url) << " on your phone:\n";
    links.front().qrCode->PrintToTerminal(out);
    if (options.qrImage) {
      std::ofstream image(*options.qrImage);
      links.front().qrCode->WritePortableBitmap(image, 8);
      image.close();
      // The check after close covers a failed open as well as a failed write. It is reported, but
      // sharing goes on; the message is one concatenated string, so it reaches standard error as
      // one insertion.
      if (!image) std::cerr << "qmhost: cannot write the QR image " + *options.qrImage + "\n";
    }
  }
  Print(out.str());
}

void PrintTransfers(QMHost::HostSession& session) {
  const QMHost::TransfersView view = session.ReadTransfers();
  std::ostringstream out;
  for (const auto& row : view.rows) {
    // One line per transfer: its id, then each cell after "  |  ". The view's note line follows
    // even when there are no rows.
    out << "  " << row.id;
    for (const auto& cell : row.cells) out << "  |  " << Utf8(cell);
    out << "\n";
  }
  out << Utf8(view.note) << "\n";
  Print(out.str());
}

// Answers one line typed on standard input; false when the host should end.
bool RunCommand(QMHost::HostSession& session, const std::string& line, const Options& options) {
  // Only the first word picks the command. "cancel" reads its id from the second word, and any
  // further words are ignored.
  std::istringstream words(line);
  std::string command;
  words >> command;
  if (command.empty()) return true;
  if (command == "quit" || command == "exit") return false;
  if (command == "transfers") {
    PrintTransfers(session);
  } else if (command == "cancel") {
    std::uint64_t id = 0;
    // A missing or non-numeric id fails the extraction and prints the usage line instead.
    if (!(words >> id)) {
      Print("Usage: cancel ID\n");
    } else {
      Print((session.CancelTransfer(id) ? "Cancel requested for transfer " : "No transfer to cancel with id ") +
            std::to_string(id) + "\n");
    }
  } else if (command == "stop") {
    session.StopSharing();
  } else if (command == "start") {
    // StartSharing returns a message only on failure. On success the addresses are read afresh
    // from the session and printed again.
    if (auto failure = session.StartSharing()) {
      std::cerr << Utf8(*failure) << std::endl;
    } else {
      PrintSharingLinks(session, options);
    }
  } else {
    Print("Commands: transfers, cancel ID, stop, start, quit\n");
  }
  return true;
}

// The steps run in a fixed order: configure the host, load the extension and create its plugin,
// open the panel, enter the password, set up the layout, add the paths, then start sharing and
// read commands. Locals are destroyed in reverse, so the session and the plugin go before the
// library that made them.
int Run(const Options& options) {
  QMHost::MemoryHostApplication host;
  host.SetTextViewEcho(&std::cout);
  if (options.port) host.Config().SetInteger(u"config/general/port", u"value", *options.port);

  QMHost::ExtensionLibrary library(options.extensionFolder ? QMHost::ExtensionLibrary::PathIn(*options.extensionFolder)
                                                           : QMHost::ExtensionLibrary::DefaultPath());
  // The plugin is deleted through the library's own Delete. Declaring it after library keeps the
  // library loaded until the plugin is gone.
  QMHost::ExtensionLibrary::PluginPtr plugin = library.CreatePlugin();
  QMHost::HostSession session(host, *plugin);
  session.OpenPanel();

  if (options.passwordFile &&
      !session.EnterPassword(Platform::Utf8ToUtf16Lenient(FirstLineOf(*options.passwordFile)))) {
    throw std::runtime_error("the session settings dialog did not accept the password");
  }
  if (options.layout) {
    session.LoadLayout(AbsolutePath(*options.layout));
  } else {
    // The panel starts with an empty virtual folder for the user to fill; shared PATHs have no
    // use for it, and browsers would only find it empty.
    session.RemoveEmptyVirtualFolder(kStarterFolderName);
  }
  std::vector<std::string> paths = options.paths;
  // The current folder is the default only when neither PATHs nor a layout are given.
  if (paths.empty() && !options.layout) paths.push_back(std::filesystem::current_path().string());
  // With a layout, no path needs to succeed. Without one, at least one must, or Run throws and
  // main exits with status 1.
  if (ShareablePaths(session, paths, options.readOnly) == 0 && !options.layout) {
    throw std::runtime_error("nothing to share: none of the given paths could be shared");
  }

  // Until here Ctrl+C and SIGTERM keep their default action and end the process. From here on they
  // end the command loop instead, so the session is stopped and shut down.
  QMHost::InstallStopHandlers();
  if (auto failure = session.StartSharing()) {
    std::cerr << Utf8(*failure) << std::endl;
    // Shuts down without StopSharing, since sharing never started.
    session.Shutdown();
    return 1;
  }
  PrintSharingLinks(session, options);
  // Returns on quit or exit, or on Ctrl+C or SIGTERM; the end of standard input alone does not end
  // the wait.
  QMHost::ReadCommandsUntilStop([&](const std::string& line) { return RunCommand(session, line, options); });
  session.StopSharing();
  session.Shutdown();
  return 0;
}

}  // namespace

// Exit status 0 after --help or a normal quit, 2 for a usage error, and 1 when sharing fails to
// start or anything throws.
int main(int argc, char** argv) {
  Options options;
  try {
    options = ParseOptions(argc, argv);
  } catch (const UsageError& error) {
    // An empty message marks a request for help rather than a mistake.
    const bool asked = std::string(error.what()).empty();
    (asked ? std::cout : std::cerr) << (asked ? "" : "qmhost: " + std::string(error.what()) + "\n\n") << kUsage;
    return asked ? 0 : 2;
  }
  try {
    return Run(options);
  } catch (const std::exception& error) {
    std::cerr << "qmhost: " << error.what() << std::endl;
    return 1;
  }
}

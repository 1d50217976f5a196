// Cost of loading a share layout file as the layout grows: the host's Load Layout command on
// the stand-in host, with the share model rebuilt on every change notification as the running
// plugin does. The layout has virtual folders of ten items each: one nested virtual folder and
// nine references to real files. The complexity rows (BigO, RMS) show how the cost grows.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "extension/ui/FileWorkspaceCallback.h"
#include "extension/ui/LayoutFile.h"
#include "extension/ui/LayoutView.h"
#include "host/MemoryHostApplication.h"
#include "host/MemoryWorkspaceView.h"
#include "platform/Text.h"
#include "web/share/ShareModel.h"

namespace {

namespace fs = std::filesystem;
namespace SDK = Quillmoor::SDK;

constexpr std::int64_t kSmallest = 1000;
constexpr std::int64_t kLargest = 100000;
constexpr int kFilesPerFolder = 9;
constexpr int kRealFiles = 100;

void CreateEmptyFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path.string());
  ::close(fd);
}

// A folder of real files the layout items point at, and one layout file per size.
class LayoutFiles {
 public:
  LayoutFiles() : folder_(fs::temp_directory_path() / ("qm-bench-layout-" + std::to_string(::getpid()))) {
    fs::create_directories(folder_ / "files");
    for (int i = 0; i < kRealFiles; ++i) CreateEmptyFile(folder_ / "files" / ("file" + std::to_string(i) + ".txt"));
  }
  ~LayoutFiles() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  fs::path LayoutOf(std::int64_t items) {
    const fs::path path = folder_ / ("layout" + std::to_string(items) + ".xml");
    if (fs::exists(path)) return path;
    std::ofstream out(path, std::ios::binary);
    out << "<?xml version=\"1.0\"?>\n<DIDozIdadar>\n";
    std::int64_t written = 0;
    std::int64_t openFolders = 0;
    while (written < items) {
      out << "<item displayName=\"Folder " << written << "\" target=\"\" access=\"3\">\n";
      ++written;
      ++openFolders;
      for (int i = 0; i < kFilesPerFolder && written < items; ++i, ++written) {
        const fs::path target = folder_ / "files" / ("file" + std::to_string(written % kRealFiles) + ".txt");
        out << "<item displayName=\"Item " << written << "\" target=\"" << target.string() << "\" access=\"1\"/>\n";
      }
      // Every tenth folder closes the ones opened since, so the layout is both wide and deep.
      if (openFolders == 10) {
        for (; openFolders > 0; --openFolders) out << "</item>\n";
      }
    }
    for (; openFolders > 0; --openFolders) out << "</item>\n";
    out << "</DIDozIdadar>\n";
    return path;
  }

 private:
  fs::path folder_;
};

LayoutFiles& Files() {
  static LayoutFiles files;
  return files;
}

// The share panel as the plugin builds it, with the model refresh the web server installs.
struct SharePanel {
  SharePanel() {
    const SDK::PanelCreateArguments arguments{SDK::HostObjectType::Panel, 0x1000000, 0x10067, {}};
    const SDK::HostHandle handle = host.CreatePanel(&arguments);
    panel = static_cast<SDK::IPanel*>(host.GetHostObject(SDK::HostObjectType::Panel, handle));
    if (panel == nullptr) throw std::runtime_error("no panel");
    control = CreateLayoutView(host, *panel, cache, callback);
    view = host.LayoutView();
    cache.SetChangeCallback([this] { model.Refresh(view, &cache); });
  }

  QMHost::MemoryHostApplication host;
  DIDozIdadar_FileWorkItemCache cache;
  std::shared_ptr<DIDozIdadar_FileWorkspaceCallback> callback;
  SDK::IPanel* panel = nullptr;
  LayoutViewControl control;
  QMHost::MemoryWorkspaceView* view = nullptr;
  WebAccess::ShareModel model;
};

void BM_LoadLayout(benchmark::State& state) {
  const fs::path layout = Files().LayoutOf(state.range(0));
  SharePanel share;
  for (auto _ : state) {
    share.host.QueueOpenFileAnswer(Platform::Utf8ToUtf16Lenient(layout.string()));
    OnLoadLayout(share.host, share.view, share.callback.get(), share.cache);
  }
  if (share.cache.Items().size() != static_cast<std::size_t>(state.range(0)) + 1) {
    state.SkipWithError("the layout did not load whole");
  }
  state.SetComplexityN(state.range(0));
  state.counters["items"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_LoadLayout)->RangeMultiplier(10)->Range(kSmallest, kLargest)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();

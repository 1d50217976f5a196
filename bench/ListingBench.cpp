// Cost of answering a folder listing request as the folder grows: the scan and merge of
// ShareModel::GetListing, the page built from a listing, and both together as a browser
// sees them. The folders are real and built once per run; the complexity rows (BigO, RMS)
// show how the cost grows with the number of entries.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "host/MemoryWorkspaceView.h"
#include "platform/Text.h"
#include "web/pages/FolderPage.h"
#include "web/pages/HtmlText.h"
#include "web/share/ItemId.h"

namespace {

namespace fs = std::filesystem;
using namespace WebAccess;

constexpr std::int64_t kSmallest = 1000;
constexpr std::int64_t kLargest = 100000;

std::string ReadPageTemplate() {
  std::ifstream file(QM_SOURCE_DIR "/html_templates/page.html", std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  if (text.str().empty()) throw std::runtime_error("page template missing");
  return text.str();
}

void CreateEmptyFile(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path.string());
  ::close(fd);
}

// Shared folders of 1,000, 10,000 and 100,000 files under a temporary folder, a layout that
// shares each of them, and a model that has listed each once (so the runs measure rescans, the
// steady state of a folder people browse).
class ListingWorld {
 public:
  ListingWorld() : pageTemplate_(ReadPageTemplate()) {
    std::string pattern = (fs::temp_directory_path() / "qm-bench-listing-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    base_ = pattern;

    auto rootItem = AddRow(nullptr, u"", u"[Root]");
    for (std::int64_t count = kSmallest; count <= kLargest; count *= 10) {
      const fs::path folder = base_ / ("entries-" + std::to_string(count));
      fs::create_directory(folder);
      for (std::int64_t i = 0; i < count; ++i) {
        // Names of the kinds people share: text files (preview link), others, some to escape.
        const char* suffix = i % 3 == 0 ? ".txt" : (i % 3 == 1 ? " & notes <v2>.pdf" : ".jpg");
        CreateEmptyFile(folder / ("file-" + std::to_string(i) + suffix));
      }
      const auto item =
          AddRow(rootItem.first, folder.u16string(), Platform::Utf8ToUtf16Lenient(folder.filename().string()));
      folderIds_[count] = Platform::Utf16ToUtf8Lenient(ItemIdToText(item.second->id));
    }
    model_.Refresh(&view_, &cache_);
    for (const auto& [count, id] : folderIds_) {
      FolderListing listing;
      if (model_.GetListing(id, listing) != ListingResult::Ok || listing.entries.size() != std::size_t(count)) {
        throw std::runtime_error("bench folder did not list");
      }
    }
  }
  ~ListingWorld() {
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  const ShareModel& Model() const { return model_; }
  const std::string& FolderId(std::int64_t count) const { return folderIds_.at(count); }
  const std::string& PageTemplate() const { return pageTemplate_; }

 private:
  std::pair<Quillmoor::SDK::IFileWorkspaceRow*, std::shared_ptr<DIDozIdadar_FileWorkItem>> AddRow(
      Quillmoor::SDK::IFileWorkspaceRow* parent, const std::u16string& target, const std::u16string& name) {
    auto item = std::make_shared<DIDozIdadar_FileWorkItem>(Platform::NewGuid());
    cache_.Append(item);
    return {view_.AddRow(parent, target.c_str(), name.c_str(), 0, item.get(), true), item};
  }

  std::string pageTemplate_;
  fs::path base_;
  QMHost::MemoryWorkspaceView view_;
  DIDozIdadar_FileWorkItemCache cache_;
  ShareModel model_;
  std::map<std::int64_t, std::string> folderIds_;
};

const ListingWorld& World() {
  static const ListingWorld world;
  return world;
}

void ReportEntries(benchmark::State& state) {
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Scan of the real folder and merge into the model's discovered children.
void BM_GetListing(benchmark::State& state) {
  const ListingWorld& world = World();
  const std::string& id = world.FolderId(state.range(0));
  for (auto _ : state) {
    FolderListing listing;
    benchmark::DoNotOptimize(world.Model().GetListing(id, listing));
    benchmark::DoNotOptimize(listing.entries.data());
  }
  ReportEntries(state);
}

// The page content built from a listing already in hand: links, sizes, times, escaping.
void BM_BuildFolderContent(benchmark::State& state) {
  const ListingWorld& world = World();
  const std::string& id = world.FolderId(state.range(0));
  FolderListing listing;
  world.Model().GetListing(id, listing);
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string content = BuildFolderContent(listing, id);
    bytes = content.size();
    benchmark::DoNotOptimize(content.data());
  }
  ReportEntries(state);
  state.counters["pageBytes"] = static_cast<double>(bytes);
}

// The whole answer to "/?cmd=list&id=": listing plus page, as the route handler gets it.
void BM_RenderFolderPage(benchmark::State& state) {
  const ListingWorld& world = World();
  const std::string& id = world.FolderId(state.range(0));
  for (auto _ : state) {
    const FolderPage page = RenderFolderPage(world.Model(), id, world.PageTemplate(), u"7.1");
    if (page.status != 200) state.SkipWithError("listing refused");
    benchmark::DoNotOptimize(page.body.data());
  }
  ReportEntries(state);
}

void ListingSizes(benchmark::internal::Benchmark* bench) {
  bench->RangeMultiplier(10)->Range(kSmallest, kLargest)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_GetListing)->Apply(ListingSizes);
BENCHMARK(BM_BuildFolderContent)->Apply(ListingSizes);
BENCHMARK(BM_RenderFolderPage)->Apply(ListingSizes);

// 64 KiB of file names: mostly plain, some with characters to escape, some non-ASCII.
std::string SampleNames() {
  const std::string names[] = {"holiday-2024-06-photo-0113.jpg ", "Report Q3 & Q4 (final).pdf ",
                               "caf\xC3\xA9 \xE2\x80\x93 menu.txt ", "a<b> \"quoted\" 'single'.txt ",
                               "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.docx "};
  std::string text;
  for (std::size_t i = 0; text.size() < 64 * 1024; ++i) text += names[i % std::size(names)];
  return text;
}

void BM_HtmlEscape(benchmark::State& state) {
  const std::string text = SampleNames();
  for (auto _ : state) {
    const std::string escaped = HtmlEscape(text);
    benchmark::DoNotOptimize(escaped.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_HtmlEscape);

void BM_PercentEncode(benchmark::State& state) {
  const std::string text = SampleNames();
  for (auto _ : state) {
    const std::string encoded = PercentEncode(text);
    benchmark::DoNotOptimize(encoded.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_PercentEncode);

}  // namespace

BENCHMARK_MAIN();

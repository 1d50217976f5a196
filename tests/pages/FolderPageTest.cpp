/*
 * Tests the HTML folder page built from a share model over real temporary folders: status,
 * headers, activity message and body for the root, virtual, real and discovered folders, the
 * refused cases, and overlapping requests. The fixture creates files with a fixed modification
 * time, builds a layout of rows in a memory workspace view and item cache, and refreshes the model
 * once. A scanner wrapper can fail chosen folders or park a scan. Tests use it to start one render
 * on another thread and issue a second request while the first is still inside the scan.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <utility>

#include "TimeZoneGuard.h"
#include "host/MemoryWorkspaceView.h"
#include "platform/Text.h"
#include "tests/support/UniqueTempFolder.h"
#include "web/pages/FolderPage.h"
#include "web/pages/PageTemplate.h"
#include "web/share/ItemId.h"

// The fixture's names carry the characters HTML escaping is about (<, ", '), which Windows
// does not allow in file names; the page builder itself is the same on both platforms.
#ifndef _WIN32
namespace WebAccess {
namespace {

namespace fs = std::filesystem;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Every file and folder of the fixture carries this modification time.
constexpr std::int64_t kModifiedUnixSeconds = 1709618828;
// This equals kModifiedUnixSeconds only in UTC, which is why the fixture holds the zone at UTC.
constexpr std::string_view kModifiedText = "2024-03-05 06:07:08";  // in UTC

// Holds both slots the page builder fills: the folder content inside main, and the footer, which
// the tests expect to carry the version text.
const std::string kTemplate = "<main><!-- PLACEHOLDER - CONTENT --></main><footer>%%PAGE_FOOTER%%</footer>";
const std::u16string kVersion = u"7.1";

// The built-in scan, except that chosen folders fail with a chosen error or wait inside the
// scan until the test lets them go, so that two requests overlap for certain.
class ControlledScanner final : public IDirectoryScanner {
 public:
  std::u16string Name() const override { return u"controlled"; }

  // A scan of the held path blocks here until Release clears the hold. The waiting count and the
  // notify let WaitForHeldScan see that it has arrived. The failure table is read after the hold,
  // so a held folder can also fail. The lock is dropped before the real scan so it is not kept
  // across disk work.
  ScanResult Scan(const std::u16string& folderPath, const std::u16string& rootPath) const override {
    std::unique_lock lock(mutex_);
    if (heldPath_ == folderPath) {
      ++waiting_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return heldPath_ != folderPath; });
      --waiting_;
    }
    if (const auto failure = failures_.find(folderPath); failure != failures_.end()) return {failure->second, {}};
    lock.unlock();
    return ScanDirectory(folderPath, rootPath);
  }

  // Affects only scans that reach the check after this call; only one path can be held at a time,
  // and a new Hold replaces the old one.
  void Hold(const std::u16string& folderPath) {
    std::lock_guard lock(mutex_);
    heldPath_ = folderPath;
  }
  // Returns true once some scan is parked at the held path, or false if the timeout passes first.
  bool WaitForHeldScan(std::chrono::seconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return waiting_ > 0; });
  }
  // Wakes every parked scan; its predicate then finds no held path, and it goes on to the real
  // scan.
  void Release() {
    std::lock_guard lock(mutex_);
    heldPath_.reset();
    changed_.notify_all();
  }
  // Later scans of this exact path string return the error with no entries, so the path must match
  // what the model passes to Scan.
  void Fail(const std::u16string& folderPath, std::uint32_t error) {
    std::lock_guard lock(mutex_);
    failures_[folderPath] = error;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  // Counts the scans currently parked; it is mutable because the const Scan changes it.
  mutable int waiting_ = 0;
  std::optional<std::u16string> heldPath_;
  std::map<std::u16string, std::uint32_t> failures_;
};

// Declared after the std::async future, so it is destroyed first. Its Release frees a parked scan
// before the future's destructor waits for that task, which would otherwise hang when an ASSERT
// ends the test early.
struct ReleaseOnExit {
  ControlledScanner& scanner;
  ~ReleaseOnExit() { scanner.Release(); }
};

class TempFolder {
 public:
  TempFolder() { path_ = TestSupport::CreateUniqueTempFolder("qm-pages-"); }
  // Removal errors are ignored so clean-up never throws from the destructor.
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

void SetModified(const fs::path& path) {
#ifdef _WIN32
  std::error_code error;
  fs::last_write_time(
      path, std::chrono::file_clock::from_sys(std::chrono::sys_seconds{std::chrono::seconds{kModifiedUnixSeconds}}),
      error);
  ASSERT_FALSE(error) << path << ": " << error.message();
#else
  // Sets both access and modification time of the entry itself, not of a link target.
  const timespec times[2] = {{kModifiedUnixSeconds, 0}, {kModifiedUnixSeconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
#endif
}

// Writes one byte, then resizes to the wanted size, so 0 gives an empty file. The time is set last
// because the writes change it.
void MakeFile(const fs::path& path, std::uintmax_t size) {
  std::ofstream(path, std::ios::binary).put('x');
  fs::resize_file(path, size);
  SetModified(path);
}

// Leaves the folder's time as it is. Callers set it after the folder's children exist, since
// adding them changes it.
void MakeFolder(const fs::path& path) {
  fs::create_directory(path);
}

// Pairs a layout row with the work item it refers to. Id gives the item's identifier as UTF-8, the
// form used by page links and Render.
struct LayoutRow {
  Quillmoor::SDK::IFileWorkspaceRow* row = nullptr;
  std::shared_ptr<DIDozIdadar_FileWorkItem> item;

  std::string Id() const { return Platform::Utf16ToUtf8Lenient(ItemIdToText(item->id)); }
};

// Keeps name, value and order, so a comparison fails on any extra, missing or reordered header.
Headers HeadersOf(const FolderPage& page) {
  Headers headers;
  for (const auto& header : page.headers) headers.emplace_back(header.name, header.value);
  return headers;
}

// Counts non-overlapping matches by resuming after each one: "aaaa" holds "aa" twice.
std::size_t Occurrences(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// Returns an empty string on success, so an EXPECT_EQ against "" prints the missing markup on
// failure.
std::string Contains(std::string_view body, std::string_view part) {
  return body.find(part) != std::string_view::npos ? std::string() : "missing:\n" + std::string(part);
}

// The expected markup of one row, spelled out piece by piece.
std::string FileRow(const std::string& id, std::string_view escapedName, std::uint64_t bytes, std::string_view sizeText,
                    bool preview) {
  // Link queries carry &amp; because the markup is HTML-escaped.
  std::string row = "<tr>\n<td> <a href=\"/?cmd=download&amp;id=" + id + "\">" + std::string(escapedName) + "</a>";
  // In these tests only the .txt files, in either case, get the preview link.
  if (preview) {
    row += " <a class=\"preview-link\" target=\"_blank\" rel=\"noopener\" href=\"/?cmd=view&amp;id=" + id +
           "\">View text</a>";
  }
  // The exact byte count goes into data-bytes and the title, beside the rounded size text.
  const std::string decimal = std::to_string(bytes);
  row += "</td>\n<td><span data-bytes=\"" + decimal + "\" title=\"" + decimal + " bytes\">" + std::string(sizeText) +
         "</span></td>\n<td>" + std::string(kModifiedText) + "</td>\n</tr>\n";
  return row;
}

// Folders show [FOLDER] as their size; virtual ones have no modification time, so their last cell
// is empty.
std::string FolderRow(const std::string& id, std::string_view escapedName, bool isVirtual) {
  return "<tr>\n<td> <a href=\"/?cmd=list&amp;id=" + id + "\">" + std::string(escapedName) +
         "</a></td>\n<td>[FOLDER]</td>\n<td>" + std::string(isVirtual ? "" : kModifiedText) + "</td>\n</tr>\n";
}

std::string ParentLink(const std::string& id) {
  return " <a href=\"/?cmd=list&amp;id=" + id + "\">Go back to parent</a><br />\n";
}

std::string PanelInput(const std::string& id) {
  return "<input type=\"hidden\" name=\"parentId\" id=\"parentId\" value=\"" + id + "\" />\n";
}

const std::string kGoToRoot = " <a href=\"/?cmd=list\">Go to Root</a><br />\n";
const std::string kTableHead =
    "<table class=\"styled-table\">\n<thead><tr><th>Name</th><th>Size</th><th>Modified</th></tr></thead>\n<tbody>\n";
const std::string kStaleNotice =
    "<p role=\"status\">This folder is being refreshed. Showing the previous listing.</p>\n";

// A share layout over real folders:
//   [Root]                      virtual
//     Q "&" <x>'s               virtual
//     Shared       -> folder    Read|Write|Delete
//     ReadOnly     -> folder    Read
//     WriteOnly    -> folder    Write
//     Notes.TXT    -> file      Read|Write|Delete
//     Denied, Broken, Vanishing -> folders whose scans fail or whose folder goes away
class FolderPageTest : public testing::Test {
 protected:
  // Files are created and their times fixed before any layout row is added. x.txt and Shared get
  // their time again after their children are written.
  void SetUp() override {
    const fs::path& base = temp_.Path();
    MakeFolder(base / "Shared");
    MakeFile(base / "Shared" / "a<b & \"c\" 'd'.txt", 0);
    MakeFolder(base / "Shared" / "x.txt");
    MakeFile(base / "Shared" / "x.txt" / "inner.txt", 3);
    SetModified(base / "Shared" / "x.txt");
    MakeFile(base / "Shared" / "report.TXT", 1048575);
    MakeFile(base / "Shared" / "data.bin", 1024);
    MakeFile(base / "Shared" / "notes.txt.bak", 5);
    SetModified(base / "Shared");
    MakeFolder(base / "ReadOnly");
    MakeFile(base / "ReadOnly" / "r.txt", 10);
    MakeFolder(base / "WriteOnly");
    MakeFile(base / "WriteOnly" / "file.txt", 1);
    MakeFolder(base / "WriteOnly" / "sub");
    MakeFile(base / "Notes.TXT", 1536);
    for (const char* name : {"Denied", "Broken", "Vanishing"}) MakeFolder(base / name);

    // The root row has no target and is virtual like the row below it; every other row points at a
    // real file or folder.
    root_ = AddRow(nullptr, {}, u"[Root]", Access::LayoutDefault);
    virtual_ = AddRow(root_.row, {}, u"Q \"&\" <x>'s", Access::LayoutDefault);
    shared_ = AddRow(root_.row, base / "Shared", u"Shared", Access::LayoutDefault);
    readOnly_ = AddRow(root_.row, base / "ReadOnly", u"ReadOnly", Access::Read);
    writeOnly_ = AddRow(root_.row, base / "WriteOnly", u"WriteOnly", Access::Write);
    notes_ = AddRow(root_.row, base / "Notes.TXT", u"Notes.TXT", Access::LayoutDefault);
    denied_ = AddRow(root_.row, base / "Denied", u"Denied", Access::LayoutDefault);
    broken_ = AddRow(root_.row, base / "Broken", u"Broken", Access::LayoutDefault);
    vanishing_ = AddRow(root_.row, base / "Vanishing", u"Vanishing", Access::LayoutDefault);
    // Paths are spelled as u16string, the form Scan receives, so the failures match.
    scanner_->Fail((base / "Denied").u16string(), Platform::Win32Error::AccessDenied);
    scanner_->Fail((base / "Broken").u16string(), Platform::Win32Error::WriteFault);
    // Runs once every row exists and the failures are registered.
    model_.Refresh(&view_, &cache_);
  }

  LayoutRow AddRow(Quillmoor::SDK::IFileWorkspaceRow* parent, const fs::path& target, const std::u16string& name,
                   AccessRights rights) {
    // Each row gets a fresh item with a new identifier and the given rights. The cache, the view
    // and the returned LayoutRow all refer to it.
    LayoutRow added;
    added.item = std::make_shared<DIDozIdadar_FileWorkItem>(Platform::NewGuid(), rights);
    cache_.Append(added.item);
    added.row = view_.AddRow(parent, target.u16string().c_str(), name.c_str(), 0, added.item.get(), true);
    return added;
  }

  FolderPage Render(std::string_view id) const { return RenderFolderPage(model_, id, kTemplate, kVersion); }

  // Identifier of a discovered entry, as the folder's listing hands it out.
  std::string EntryId(const std::string& folderId, std::u16string_view name) const {
    FolderListing listing;
    // A refused listing fails the test; a missing name records a failure and yields an empty
    // string.
    EXPECT_EQ(model_.GetListing(folderId, listing), ListingResult::Ok);
    for (const ListingEntry& entry : listing.entries) {
      if (entry.name == name) return Platform::Utf16ToUtf8Lenient(ItemIdToText(entry.id));
    }
    ADD_FAILURE() << "no entry " << Platform::Utf16ToUtf8Lenient(name);
    return {};
  }

  static std::string Content(const FolderPage& page) {
    // Returns the text between <main> and </main>, where 6 is the length of "<main>". Refusal
    // bodies have no such wrapper and give an empty string.
    const std::size_t start = page.body.find("<main>");
    const std::size_t end = page.body.find("</main>");
    if (start == std::string::npos || end == std::string::npos) return {};
    return page.body.substr(start + 6, end - start - 6);
  }

  // Members are built in this order: the zone is UTC before anything formats times, and scanner_
  // exists before model_ takes it.
  Testing::TimeZoneGuard zone_{"UTC"};
  TempFolder temp_;
  std::shared_ptr<ControlledScanner> scanner_ = std::make_shared<ControlledScanner>();
  ShareModel model_{scanner_};
  QMHost::MemoryWorkspaceView view_;
  DIDozIdadar_FileWorkItemCache cache_;
  LayoutRow root_, virtual_, shared_, readOnly_, writeOnly_, notes_, denied_, broken_, vanishing_;
};

// The order matters because HeadersOf keeps it.
const Headers kPageHeaders = {
    {"Content-Type", "text/html; charset=utf-8"},
    {"Content-Security-Policy", "frame-ancestors 'none'; base-uri 'none'; object-src 'none'"},
    {"Cache-Control", "no-store"},
};

TEST_F(FolderPageTest, RootPageShowsTheTopLevelRowsWithoutParentLink) {
  // An empty identifier selects the root, which lists the single top row.
  const FolderPage page = Render("");

  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(HeadersOf(page), kPageHeaders);
  EXPECT_EQ(page.activityMessage, u"List folder: \"Root\" (1 entries)");
  const std::string content =
      "<h2>Root</h2>\n" + kGoToRoot + kTableHead + FolderRow(root_.Id(), "[Root]", true) + "</tbody>\n</table>\n";
  // Compares the prefix through <footer>: 6 characters for <main>, 7 for </main> and 8 for
  // <footer>.
  EXPECT_EQ(page.body.substr(0, 6 + content.size() + 7 + 8), "<main>" + content + "</main><footer>");
  EXPECT_NE(page.body.find("Quillmoor 7.1"), std::string::npos);
  EXPECT_TRUE(page.body.ends_with("</footer>"));
}

TEST_F(FolderPageTest, FirstLevelFolderHasNoParentLinkAndShowsEveryKindOfRow) {
  const FolderPage page = Render(root_.Id());
  const std::string content = Content(page);

  EXPECT_EQ(page.status, 200);
  // The eight rows are the virtual folder, Shared, ReadOnly, WriteOnly, Notes.TXT, Denied, Broken
  // and Vanishing.
  EXPECT_EQ(page.activityMessage, u"List folder: \"[Root]\" (8 entries)");
  EXPECT_TRUE(content.starts_with("<h2>[Root]</h2>\n" + kGoToRoot + kTableHead)) << content;
  EXPECT_EQ(content.find("Go back to parent"), std::string::npos);
  // Quotes, ampersand, angle brackets and the apostrophe are all escaped in the link text.
  EXPECT_EQ(Contains(content, FolderRow(virtual_.Id(), "Q &quot;&amp;&quot; &lt;x&gt;&#39;s", true)), "");
  EXPECT_EQ(Contains(content, FolderRow(shared_.Id(), "Shared", false)), "");
  EXPECT_EQ(Contains(content, FileRow(notes_.Id(), "Notes.TXT", 1536, "1.5 KiB", true)), "");
  EXPECT_EQ(Occurrences(content, "<tr>\n"), 8u);
  EXPECT_EQ(content.find("parentId"), std::string::npos) << "a virtual folder takes no uploads";
}

TEST_F(FolderPageTest, DeeperFolderLinksToItsParentAndRendersItsEntries) {
  const FolderPage page = Render(shared_.Id());
  const std::string content = Content(page);

  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(HeadersOf(page), kPageHeaders);
  // The five entries are the escaped-name file, the x.txt folder, report.TXT, data.bin and
  // notes.txt.bak.
  EXPECT_EQ(page.activityMessage, u"List folder: \"[Root]/Shared\" (5 entries)");
  EXPECT_TRUE(content.starts_with("<h2>[Root]/Shared</h2>\n" + kGoToRoot + ParentLink(root_.Id()) + kTableHead))
      << content;
  EXPECT_EQ(Occurrences(content, "<tr>\n"), 5u);

  const std::string id = shared_.Id();
  EXPECT_EQ(Contains(content, FileRow(EntryId(id, u"a<b & \"c\" 'd'.txt"), "a&lt;b &amp; &quot;c&quot; &#39;d&#39;.txt",
                                      0, "0 B", true)),
            "");
  EXPECT_EQ(Contains(content, FolderRow(EntryId(id, u"x.txt"), "x.txt", false)), "");
  // 1048575 bytes is one byte short of 1 MiB, so it stays in KiB and rounds to 1024.0.
  EXPECT_EQ(Contains(content, FileRow(EntryId(id, u"report.TXT"), "report.TXT", 1048575, "1024.0 KiB", true)), "");
  EXPECT_EQ(Contains(content, FileRow(EntryId(id, u"data.bin"), "data.bin", 1024, "1.0 KiB", false)), "");
  EXPECT_EQ(Contains(content, FileRow(EntryId(id, u"notes.txt.bak"), "notes.txt.bak", 5, "5 B", false)), "");
  // Only the escaped-name .txt file and report.TXT offer a preview; the folder x.txt, data.bin and
  // notes.txt.bak do not.
  EXPECT_EQ(Occurrences(content, "View text"), 2u);

  // The upload panel carries the folder's identifier and comes right after the table.
  EXPECT_NE(content.find("</table>\n" + PanelInput(id)), std::string::npos) << "the upload panel follows the table";
}

TEST_F(FolderPageTest, FolderBelowADiscoveredFolderLinksToThatFolder) {
  // x.txt is found by scanning Shared, so its identifier comes from the listing, not from the
  // layout.
  const std::string xId = EntryId(shared_.Id(), u"x.txt");
  const FolderPage page = Render(xId);

  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.activityMessage, u"List folder: \"[Root]/Shared/x.txt\" (1 entries)");
  // The parent link of a discovered folder points at the folder it was found in.
  EXPECT_TRUE(Content(page).starts_with("<h2>[Root]/Shared/x.txt</h2>\n" + kGoToRoot + ParentLink(shared_.Id())));
  EXPECT_EQ(Contains(Content(page), FileRow(EntryId(xId, u"inner.txt"), "inner.txt", 3, "3 B", true)), "");
}

TEST_F(FolderPageTest, TitleOfAVirtualFolderIsEscaped) {
  const FolderPage page = Render(virtual_.Id());

  EXPECT_EQ(page.status, 200);
  // The activity message keeps the raw name while the heading is escaped. With no entries the
  // table body stays empty.
  EXPECT_EQ(page.activityMessage, u"List folder: \"[Root]/Q \"&\" <x>'s\" (0 entries)");
  EXPECT_EQ(Content(page), "<h2>[Root]/Q &quot;&amp;&quot; &lt;x&gt;&#39;s</h2>\n" + kGoToRoot +
                               ParentLink(root_.Id()) + kTableHead + "</tbody>\n</table>\n");
}

TEST_F(FolderPageTest, UploadPanelOnlyOnRealFoldersWithWrite) {
  const struct {
    std::string name;
    std::string id;
    bool panel;
    std::size_t rows;
  } cases[] = {
      {"read-write folder", shared_.Id(), true, 5},
      {"write-only folder, subfolders only", writeOnly_.Id(), true, 1},
      {"read-only folder", readOnly_.Id(), false, 1},
      {"virtual folder", virtual_.Id(), false, 0},
      {"root", "", false, 1},
  };
  for (const auto& c : cases) {
    const std::string content = Content(Render(c.id));
    EXPECT_EQ(content.find(PanelInput(c.id)) != std::string::npos, c.panel) << c.name;
    EXPECT_EQ(content.find("new Uploader(\"uploader\").render();") != std::string::npos, c.panel) << c.name;
    EXPECT_EQ(Occurrences(content, "<tr>\n"), c.rows) << c.name;
  }
}

TEST_F(FolderPageTest, UploadPanelCarriesTheIdentifierAsReceived) {
  std::string braced = "{" + shared_.Id() + "}";
  // Braced and lower-cased, the identifier still finds the folder, and the panel echoes it exactly
  // as sent.
  for (char& c : braced) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const FolderPage page = Render(braced);

  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find(PanelInput(braced)), std::string::npos);
}

TEST_F(FolderPageTest, RefusedListingsGetTheirStatusAndFixedText) {
  // Removed after SetUp, so the layout still names a folder that no longer exists.
  fs::remove(temp_.Path() / "Vanishing");
  const Headers none;
  const Headers retry = {{"Retry-After", "1"}};
  // Unknown, malformed, file and vanished identifiers all give 404. Access denied gives 403, and
  // the write fault gives 503 with Retry-After. Each refusal has a fixed plain body and none of
  // the page headers.
  const struct {
    std::string name;
    std::string id;
    int status;
    std::string body;
    Headers headers;
  } cases[] = {
      {"unknown identifier", "00000000-0000-4000-8000-000000000001", 404, "Shared folder not found", none},
      {"malformed identifier", "not-an-identifier", 404, "Shared folder not found", none},
      {"file identifier", notes_.Id(), 404, "Shared folder not found", none},
      {"vanished folder", vanishing_.Id(), 404, "Shared folder not found", none},
      {"access denied", denied_.Id(), 403, "Cannot read this shared folder. Please retry.", none},
      {"failed scan", broken_.Id(), 503, "Cannot read this shared folder. Please retry.", retry},
  };
  for (const auto& c : cases) {
    const FolderPage page = Render(c.id);
    EXPECT_EQ(page.status, c.status) << c.name;
    EXPECT_EQ(page.body, c.body) << c.name;
    EXPECT_EQ(HeadersOf(page), c.headers) << c.name;
    // The activity message names only the status code.
    EXPECT_EQ(page.activityMessage,
              u"Folder listing failed (HTTP " + Platform::WidenBytes(std::to_string(c.status)) + u")")
        << c.name;
  }
}

TEST_F(FolderPageTest, FirstScanStillRunningGives503WithRetryAfter) {
  // The hold is set before the first render starts, so its scan is sure to park at Shared.
  scanner_->Hold((temp_.Path() / "Shared").u16string());
  std::future<FolderPage> first = std::async(std::launch::async, [&] { return Render(shared_.Id()); });
  ReleaseOnExit release{*scanner_};
  // The second render must start only once the first is inside the scan.
  ASSERT_TRUE(scanner_->WaitForHeldScan(std::chrono::seconds(30)));

  // With no earlier listing to fall back on, the overlapping request is turned away with 503.
  const FolderPage second = Render(shared_.Id());
  // Released before first.get(), which would otherwise wait forever on the parked scan.
  scanner_->Release();

  EXPECT_EQ(second.status, 503);
  EXPECT_EQ(second.body, "This folder is being refreshed. Please retry shortly.");
  EXPECT_EQ(HeadersOf(second), (Headers{{"Retry-After", "1"}}));
  EXPECT_EQ(second.activityMessage, u"Folder listing failed (HTTP 503)");
  EXPECT_EQ(first.get().status, 200);
}

TEST_F(FolderPageTest, RescanStillRunningShowsThePreviousListing) {
  // This first complete listing is what the later overlapping request falls back on.
  const FolderPage before = Render(shared_.Id());
  ASSERT_EQ(before.status, 200);
  const std::string reportRow =
      FileRow(EntryId(shared_.Id(), u"report.TXT"), "report.TXT", 1048575, "1024.0 KiB", true);
  // Added after that listing, so only a new scan can see it; its absence marks the stale page.
  MakeFile(temp_.Path() / "Shared" / "new.txt", 1);

  scanner_->Hold((temp_.Path() / "Shared").u16string());
  std::future<FolderPage> first = std::async(std::launch::async, [&] { return Render(shared_.Id()); });
  ReleaseOnExit release{*scanner_};
  ASSERT_TRUE(scanner_->WaitForHeldScan(std::chrono::seconds(30)));

  // Rendered while the rescan is parked. It gets the previous five entries, with the status notice
  // placed between the parent link and the table.
  const FolderPage stale = Render(shared_.Id());
  scanner_->Release();
  const FolderPage fresh = first.get();

  EXPECT_EQ(stale.status, 200);
  EXPECT_EQ(HeadersOf(stale), kPageHeaders);
  EXPECT_EQ(stale.activityMessage, u"List folder: \"[Root]/Shared\" (5 entries, cached listing)");
  const std::string content = Content(stale);
  EXPECT_TRUE(
      content.starts_with("<h2>[Root]/Shared</h2>\n" + kGoToRoot + ParentLink(root_.Id()) + kStaleNotice + kTableHead))
      << content;
  EXPECT_EQ(Contains(content, reportRow), "");
  EXPECT_EQ(content.find("new.txt"), std::string::npos);

  // Once released, the rescan sees six entries and drops the notice.
  EXPECT_EQ(fresh.activityMessage, u"List folder: \"[Root]/Shared\" (6 entries)");
  EXPECT_EQ(fresh.body.find("role=\"status\""), std::string::npos);
  EXPECT_NE(fresh.body.find("new.txt"), std::string::npos);
}

TEST_F(FolderPageTest, DeliveredTemplateTakesThePage) {
  // Reads the template kept in the source tree, so every placeholder it holds must end up filled.
  std::ifstream file(QM_SOURCE_DIR "/html_templates/page.html", std::ios::binary);
  std::ostringstream pageTemplate;
  pageTemplate << file.rdbuf();
  const FolderPage page = RenderFolderPage(model_, shared_.Id(), pageTemplate.str(), u"7.1");

  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body.find("<!-- PLACEHOLDER - CONTENT -->"), std::string::npos);
  EXPECT_EQ(page.body.find("%%PAGE_FOOTER%%"), std::string::npos);
  EXPECT_EQ(page.body.find("%VER%"), std::string::npos);
  EXPECT_NE(page.body.find("<h2>[Root]/Shared</h2>"), std::string::npos);
  EXPECT_NE(page.body.find("Quillmoor 7.1"), std::string::npos);
  // The content must land in its slot above the footer.
  EXPECT_LT(page.body.find("</table>"), page.body.find("<footer>"));
}

// The body is written around the content in place; it must be exactly the filled template,
// whichever placeholders the template lacks or repeats.
TEST_F(FolderPageTest, BodyIsTheTemplateFilledWithTheContent) {
  // Covers a template without a content slot, one without a footer slot, one repeating both, and
  // an empty one.
  const std::string templates[] = {
      kTemplate,
      "<main>no content slot</main><footer>%%PAGE_FOOTER%%</footer>",
      "<main><!-- PLACEHOLDER - CONTENT --></main><footer>no footer</footer>",
      "<!-- PLACEHOLDER - CONTENT -->%%PAGE_FOOTER%%<!-- PLACEHOLDER - CONTENT -->%%PAGE_FOOTER%%",
      "",
  };
  // The expected body is built from the same listing with the public helpers, so it must match the
  // rendered body byte for byte.
  FolderListing listing;
  ASSERT_EQ(model_.GetListing(shared_.Id(), listing), ListingResult::Ok);
  const std::string content = BuildFolderContent(listing, shared_.Id());
  for (const std::string& pageTemplate : templates) {
    const FolderPage page = RenderFolderPage(model_, shared_.Id(), pageTemplate, kVersion);
    EXPECT_EQ(page.body, FillPageTemplate(pageTemplate, content, kVersion)) << pageTemplate;
  }
}

}  // namespace
}  // namespace WebAccess
#endif

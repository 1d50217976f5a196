// A sharing run for download tests: shares real files as layout rows, reads the transfer
// registry the transfers dialog shows, and finds the identifiers a folder page hands out.
#pragma once

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/Sharing.h"
#include "web/transfers/TransferActivity.h"

namespace DownloadTests {

using TestSupport::LayoutBuilder;
using WebAccess::ActiveTransfer;
using WebAccess::Http::Testing::HttpReply;
using WebAccess::Http::Testing::HttpTestClient;

// Small enough that a client that stops reading soon leaves the server unable to send.
inline constexpr int kSmallReceiveBuffer = 4096;
// Larger than every socket buffer between the server and a client that stops reading, so such
// a download is still running when the test looks at it.
inline constexpr std::uint64_t kLargerThanSocketBuffers = 64ull * 1024 * 1024;

// Bytes that differ from one position to the next, so a lost, repeated or shifted chunk shows.
inline std::string PatternBytes(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 31 + i / 251) % 256);
  return bytes;
}

class DownloadFixture : public TestSupport::SharingFixture {
 protected:
  // A file under the temporary folder with this content.
  std::filesystem::path MakeFile(const std::string& relative, const std::string& content) const {
    return temp.WriteFile(relative, content);
  }

  // A file of this size that takes no disk space and reads as zeros.
  std::filesystem::path MakeSparseFile(const std::string& relative, std::uint64_t size) const {
    const auto file = temp.WriteFile(relative, "");
    std::filesystem::resize_file(file, size);
    return file;
  }

  // Shares the file as a row of its own under the root, shown under displayName.
  std::string ShareFile(const std::filesystem::path& file, const std::u16string& displayName,
                        WebAccess::AccessRights rights = WebAccess::Access::LayoutDefault) {
    return TestSupport::IdOf(layout.Add(root, TestSupport::U16(file), displayName, kNormalFile, rights));
  }
  std::string ShareFile(const std::filesystem::path& file) {
    return ShareFile(file, TestSupport::U16(file.filename()));
  }

  static std::string DownloadTarget(const std::string& id) { return "/?cmd=download&id=" + id; }

  std::vector<ActiveTransfer> Rows() const { return server.services->transfers->Snapshot(); }

  std::optional<ActiveTransfer> OnlyRow() const {
    const auto rows = Rows();
    if (rows.size() != 1) return std::nullopt;
    return rows.front();
  }

  bool WaitForRowCount(std::size_t count) const {
    return TestSupport::WaitUntil([&] { return Rows().size() == count; });
  }

  // True once the only running transfer has sent something and then stopped moving for many
  // polls in a row, which is what a client that does not read leads to.
  bool WaitUntilStalled() const {
    std::uint64_t last = 0;
    int unchanged = 0;
    return TestSupport::WaitUntil([&] {
      const auto row = OnlyRow();
      if (!row || row->bytesTransferred == 0) return false;
      unchanged = row->bytesTransferred == last ? unchanged + 1 : 0;
      last = row->bytesTransferred;
      return unchanged >= kStalledPolls;
    });
  }

  // Sends a download request on the client and reads its head.
  static HttpReply StartDownload(HttpTestClient& client, const std::string& id) {
    if (!client.SendRequest("GET", DownloadTarget(id))) return HttpReply{0, {}, {}, "cannot send"};
    return client.ReadReplyHead();
  }

  // The identifier a folder page links `name` with; empty when the page does not list it.
  static std::string IdInPage(const std::string& page, const std::string& name) {
    const std::size_t label = page.find("\">" + name + "</a>");
    if (label == std::string::npos) return {};
    const std::size_t idStart = page.rfind("id=", label);
    if (idStart == std::string::npos) return {};
    return page.substr(idStart + 3, label - idStart - 3);
  }

  // The identifier of `name` in the folder page of folderId, as a browser would find it.
  std::string IdInFolder(const std::string& folderId, const std::string& name) const {
    const HttpReply page = Get("/?cmd=list&id=" + folderId);
    return page.status == 200 ? IdInPage(page.body, name) : std::string();
  }

 private:
  static constexpr std::uint32_t kNormalFile = 0x80;
  static constexpr int kStalledPolls = 50;
};

}  // namespace DownloadTests

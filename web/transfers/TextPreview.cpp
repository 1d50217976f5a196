#include "web/transfers/TextPreview.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "web/pages/HtmlText.h"
#include "web/pages/NameExtension.h"
#include "web/transfers/PreviewDecoding.h"

namespace WebAccess {
namespace {

// Reading a little past the limit confirms that a long file has not shrunk since it was opened.
constexpr std::size_t kPreviewReadBytes = kPreviewLimitBytes + 4;

constexpr std::u16string_view kLimitNote =
    u"\r\n\r\n[Preview limited to the first 1 MiB. Download the file to view all content.]";

TextPreviewResponse WithProtectiveHeaders() {
  TextPreviewResponse response;
  response.headers = {
      {"Cache-Control", "no-store"},
      {"X-Content-Type-Options", "nosniff"},
      {"Content-Security-Policy", "sandbox; default-src 'none'"},
  };
  return response;
}

TextPreviewResponse& Refuse(TextPreviewResponse& response, int status, std::string_view body) {
  response.status = status;
  response.body = body;
  return response;
}

// The first `count` bytes of the file, or nothing when a read fails or the file ends early.
std::optional<std::string> ReadStart(const SharedReadFile& file, std::size_t count) {
  std::string bytes(count, '\0');
  for (std::size_t filled = 0; filled < count;) {
    const std::optional<std::size_t> got = file.file.Read(bytes.data() + filled, count - filled);
    if (!got || *got == 0) return std::nullopt;
    filled += *got;
  }
  return bytes;
}

void ContinueWithOpenedFile(TextPreviewResponse& response, const SharedReadFile& file,
                            std::u16string_view displayName) {
  const auto size = static_cast<std::uint64_t>(std::max<std::int64_t>(file.size, 0));
  std::optional<std::string> bytes =
      ReadStart(file, static_cast<std::size_t>(std::min<std::uint64_t>(size, kPreviewReadBytes)));
  if (!bytes) {
    Refuse(response, 503, "Cannot read this shared file; it may have changed. Please try again.");
    return;
  }
  const bool limited = size > kPreviewLimitBytes;
  if (limited) bytes->resize(kPreviewLimitBytes);

  std::optional<std::u16string> text = DecodePreviewText(*bytes, limited);
  if (!text) {
    Refuse(response, 415, "This file contains binary data. Use Download instead.");
    return;
  }
  if (limited) *text += kLimitNote;

  response.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  response.headers.emplace_back("Content-Disposition",
                                "inline; filename*=UTF-8''" + PercentEncode(WideToUtf8(displayName)));
  response.activityMessage = u"View text file: \"" + std::u16string(displayName) + u"\"";
  if (limited) response.activityMessage += u" (preview limited)";
  response.body = WideToUtf8(*text);
}

}  // namespace

TextPreviewResponse PreviewTextFile(const ShareModel& model, std::string_view idText) {
  TextPreviewResponse response = WithProtectiveHeaders();
  const ResolvedFile resolved = model.ResolveFile(idText);
  if (!resolved.found) return Refuse(response, 404, "Shared file not found");
  if (!HasTextExtension(resolved.displayName)) return Refuse(response, 415, "Only .txt files can be previewed");
  const std::shared_ptr<SharedReadFile> file = OpenSharedFile(resolved.targetPath, resolved.rootPath);
  if (!file) return Refuse(response, 404, "Cannot open this shared file");
  ContinueWithOpenedFile(response, *file, resolved.displayName);
  return response;
}

TextPreviewResponse PreviewOpenedFile(const SharedReadFile& file, std::u16string_view displayName) {
  TextPreviewResponse response = WithProtectiveHeaders();
  ContinueWithOpenedFile(response, file, displayName);
  return response;
}

}  // namespace WebAccess

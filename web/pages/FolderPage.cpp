/*
 * Turns a share model's folder listing into an HTTP answer: a status, headers, a UTF-8 body and an
 * activity message. RenderFolderPage asks the model for the listing. A refused result goes to
 * RefusedPage, which maps it to a status and a fixed plain-text body. A listed folder gets fixed
 * headers and a body made of the frame's before part, the content and the after part. The content
 * is appended into one buffer reserved up front: title, navigation links, an optional stale
 * notice, one table row per entry through HtmlTableWriter, and the upload panel.
 */
#include "web/pages/FolderPage.h"

#include <array>
#include <charconv>
#include <string>

#include "platform/Text.h"
#include "web/pages/DisplayFormat.h"
#include "web/pages/HtmlBuilders.h"
#include "web/pages/HtmlText.h"
#include "web/pages/NameExtension.h"
#include "web/pages/PageTemplate.h"
#include "web/pages/UploadPanel.h"
#include "web/share/ItemId.h"

namespace WebAccess {
namespace {

constexpr std::u16string_view kListTarget = u"/?cmd=list&id=";
constexpr std::u16string_view kDownloadTarget = u"/?cmd=download&id=";
constexpr std::string_view kStaleNotice =
    "<p role=\"status\">This folder is being refreshed. Showing the previous listing.</p>\n";
constexpr std::string_view kNotFoundText = "Shared folder not found";
constexpr std::string_view kCannotReadText = "Cannot read this shared folder. Please retry.";
constexpr std::string_view kRefreshingText = "This folder is being refreshed. Please retry shortly.";
const std::array<std::u16string, 3> kColumnHeaders = {u"Name", u"Size", u"Modified"};

int StatusOf(ListingResult result) {
  switch (result) {
    case ListingResult::Ok:
      return 200;
    case ListingResult::NotFound:
      return 404;
    case ListingResult::AccessDenied:
      return 403;
    case ListingResult::Unavailable:
      return 503;
  }
  // Reached only for a value outside the four enumerators, which is then treated as Unavailable.
  return 503;
}

std::u16string DecimalText(std::uint64_t value) {
  return Platform::WidenBytes(std::to_string(value));
}

FolderPage RefusedPage(ListingResult result, const FolderListing& listing) {
  FolderPage page;
  page.status = StatusOf(result);
  page.activityMessage = u"Folder listing failed (HTTP " + DecimalText(static_cast<std::uint64_t>(page.status)) + u")";
  if (page.status == 503) page.headers.push_back({"Retry-After", "1"});
  // The refreshing flag is checked before the status, so a refreshing listing shows the refreshing
  // text whatever status it maps to.
  if (listing.refreshing) {
    page.body = kRefreshingText;
  } else {
    // Both 403 and a 503 that is not refreshing show the same retry text.
    page.body = page.status == 404 ? kNotFoundText : kCannotReadText;
  }
  return page;
}

std::u16string ListedMessage(const FolderListing& listing) {
  // For example, title "Docs" with 3 entries and stale set gives: List folder: "Docs" (3 entries,
  // cached listing).
  return u"List folder: \"" + listing.title + u"\" (" + DecimalText(listing.entries.size()) + u" entries" +
         (listing.stale ? u", cached listing)" : u")");
}

// A row is about 300 bytes of markup; sizing the page once avoids copying it while it grows.
constexpr std::size_t kRowBytesEstimate = 320;

std::size_t ContentBytesEstimate(const FolderListing& listing) {
  // For example, 100 entries reserve 100 * 320 + 1024 = 33,024 bytes.
  return listing.entries.size() * kRowBytesEstimate + 1024;
}

// The cells of one entry are written straight into the page: folder pages of tens of thousands
// of entries are built here, so no cell gets a string of its own.
void AppendNameCell(std::string& out, const ListingEntry& entry, const std::u16string& idText, std::u16string& target) {
  // assign drops the previous row's target but keeps its capacity, so the scratch string is
  // allocated once for the whole table.
  target.assign(entry.isFolder ? kListTarget : kDownloadTarget).append(idText);
  AppendLink(out, entry.name, target);
  if (!entry.isFolder && HasTextExtension(entry.name)) {
    // This link is written by hand rather than through AppendLink, so "&amp;" is written out
    // literally here.
    out.append(" <a class=\"preview-link\" target=\"_blank\" rel=\"noopener\" href=\"/?cmd=view&amp;id=");
    out.append(WideToUtf8(idText));
    out.append("\">View text</a>");
  }
}

void AppendSizeCell(std::string& out, const ListingEntry& entry) {
  if (entry.isFolder) {
    out.append("[FOLDER]");
    return;
  }
  std::array<char, 24> digits;
  const std::string_view size(digits.data(),
                              std::to_chars(digits.data(), digits.data() + digits.size(), entry.size).ptr);
  // The exact count goes into data-bytes and title, and the cell shows the rounded form: 1536
  // gives data-bytes "1536" and "1.5 KiB".
  out.append("<span data-bytes=\"").append(size).append("\" title=\"").append(size).append(" bytes\">");
  out.append(FormatFileSize(entry.size)).append("</span>");
}

void AppendModifiedCell(std::string& out, const ListingEntry& entry) {
  // A virtual entry leaves the Modified cell empty.
  if (!entry.isVirtual) out.append(FormatModifiedTime(entry.lastWriteTime));
}

// `target` is scratch space kept from row to row.
void AppendEntryRow(HtmlTableWriter& table, const ListingEntry& entry, std::u16string& target) {
  // Converted once per row and shared by the name link and the "View text" link.
  const std::u16string idText = ItemIdToText(entry.id);
  table.BeginRow();
  table.BeginCell();
  AppendNameCell(table.Out(), entry, idText, target);
  table.EndCell();
  table.BeginCell();
  AppendSizeCell(table.Out(), entry);
  table.EndCell();
  table.BeginCell();
  AppendModifiedCell(table.Out(), entry);
  table.EndCell();
  table.EndRow();
}

}  // namespace

std::string BuildFolderContent(const FolderListing& listing, std::string_view idText) {
  std::string content;
  AppendFolderContent(content, listing, idText);
  return content;
}

void AppendFolderContent(std::string& out, const FolderListing& listing, std::string_view idText) {
  // The reservation is added to what out already holds, because the frame's before part may
  // already be in it.
  out.reserve(out.size() + ContentBytesEstimate(listing));
  out.append("<h2>");
  AppendWideHtmlEscaped(out, listing.title);
  out.append("</h2>\n");
  AppendLink(out, u"Go to Root", u"/?cmd=list");
  out.append("<br />\n");
  if (listing.hasParent) {
    AppendLink(out, u"Go back to parent", std::u16string(kListTarget) + ItemIdToText(listing.parentId));
    out.append("<br />\n");
  }
  // A stale listing is still rendered in full; only the notice is added.
  if (listing.stale) out.append(kStaleNotice);

  // Empty row and cell classes make the writer write no class attributes.
  HtmlTableWriter table(out, "styled-table", "", "", kColumnHeaders);
  std::u16string target;
  for (const ListingEntry& entry : listing.entries) AppendEntryRow(table, entry, target);
  table.Finish();

  if (listing.writable) out.append(BuildUploadPanel(idText));
}

FolderPage RenderBusyPage() {
  FolderListing listing;
  listing.refreshing = true;
  // The refreshing flag selects the refreshing text, and Unavailable gives 503 with Retry-After.
  return RefusedPage(ListingResult::Unavailable, listing);
}

FolderPage RenderFolderPage(const ShareModel& model, std::string_view idText, std::string_view pageTemplate,
                            std::u16string_view hostVersionText) {
  // The template is framed again on every call; the other overload takes a frame built once for
  // many pages.
  return RenderFolderPage(model, model.FindFolderToList(idText), idText,
                          FramePageTemplate(pageTemplate, hostVersionText));
}

FolderPage RenderFolderPage(const ShareModel& model, const FolderToList& folder, std::string_view idText,
                            const PageFrame& frame) {
  FolderListing listing;
  const ListingResult result = model.ListFolder(folder, listing);
  // A refused page reads only the refreshing flag of whatever ListFolder left in the listing.
  if (result != ListingResult::Ok) return RefusedPage(result, listing);

  FolderPage page;
  page.status = 200;
  page.headers = {
      {"Content-Type", "text/html; charset=utf-8"},
      {"Content-Security-Policy", "frame-ancestors 'none'; base-uri 'none'; object-src 'none'"},
      {"Cache-Control", "no-store"},
  };
  page.activityMessage = ListedMessage(listing);
  // Pages of large folders run to megabytes: the content is written into the body in place,
  // sized once for all three parts.
  page.body.reserve(frame.before.size() + ContentBytesEstimate(listing) + frame.after.size());
  page.body.append(frame.before);
  // Without a content slot the body is only the frame's two parts, although the reservation above
  // still counted the content.
  if (frame.hasContentSlot) AppendFolderContent(page.body, listing, idText);
  page.body.append(frame.after);
  return page;
}

}  // namespace WebAccess

#include "web/pages/FolderPage.h"

#include <fmt/format.h>

#include <array>
#include <iterator>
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
  if (listing.refreshing) {
    page.body = kRefreshingText;
  } else {
    page.body = page.status == 404 ? kNotFoundText : kCannotReadText;
  }
  return page;
}

std::u16string ListedMessage(const FolderListing& listing) {
  return u"List folder: \"" + listing.title + u"\" (" + DecimalText(listing.entries.size()) + u" entries" +
         (listing.stale ? u", cached listing)" : u")");
}

std::string NameCell(const ListingEntry& entry, const std::u16string& idText) {
  std::string cell = BuildLink(entry.name, std::u16string(entry.isFolder ? kListTarget : kDownloadTarget) + idText);
  if (!entry.isFolder && HasTextExtension(entry.name)) {
    fmt::format_to(std::back_inserter(cell),
                   " <a class=\"preview-link\" target=\"_blank\" rel=\"noopener\" "
                   "href=\"/?cmd=view&amp;id={0}\">View text</a>",
                   WideToUtf8(idText));
  }
  return cell;
}

std::string SizeCell(const ListingEntry& entry) {
  if (entry.isFolder) return "[FOLDER]";
  return fmt::format("<span data-bytes=\"{0}\" title=\"{0} bytes\">{1}</span>", entry.size, FormatFileSize(entry.size));
}

std::string ModifiedCell(const ListingEntry& entry) {
  return entry.isVirtual ? std::string() : FormatModifiedTime(entry.lastWriteTime);
}

HtmlTableRow EntryRow(const ListingEntry& entry) {
  const std::u16string idText = ItemIdToText(entry.id);
  return {NameCell(entry, idText), SizeCell(entry), ModifiedCell(entry)};
}

}  // namespace

std::string BuildFolderContent(const FolderListing& listing, std::string_view idText) {
  std::string content = "<h2>" + HtmlEscape(WideToUtf8(listing.title)) + "</h2>\n";
  content += BuildLink(u"Go to Root", u"/?cmd=list") + "<br />\n";
  if (listing.hasParent) {
    content += BuildLink(u"Go back to parent", std::u16string(kListTarget) + ItemIdToText(listing.parentId));
    content += "<br />\n";
  }
  if (listing.stale) content += kStaleNotice;

  std::vector<HtmlTableRow> rows;
  rows.reserve(listing.entries.size());
  for (const ListingEntry& entry : listing.entries) rows.push_back(EntryRow(entry));
  content += BuildTable(rows, "styled-table", "", "", kColumnHeaders);

  if (listing.writable) content += BuildUploadPanel(idText);
  return content;
}

FolderPage RenderFolderPage(const ShareModel& model, std::string_view idText, std::string_view pageTemplate,
                            std::u16string_view hostVersionText) {
  FolderListing listing;
  const ListingResult result = model.GetListing(idText, listing);
  if (result != ListingResult::Ok) return RefusedPage(result, listing);

  FolderPage page;
  page.status = 200;
  page.headers = {
      {"Content-Type", "text/html; charset=utf-8"},
      {"Content-Security-Policy", "frame-ancestors 'none'; base-uri 'none'; object-src 'none'"},
      {"Cache-Control", "no-store"},
  };
  page.activityMessage = ListedMessage(listing);
  page.body = FillPageTemplate(pageTemplate, BuildFolderContent(listing, idText), hostVersionText);
  return page;
}

}  // namespace WebAccess

// The text steps every generated HTML fragment and header value goes through: UTF-16 to
// UTF-8, HTML escaping and percent-encoding. Pure functions; safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace WebAccess {

// Unpaired surrogates become U+FFFD. Empty for an empty text and for one longer than
// 2,147,483,647 units (the most the Windows conversion takes).
std::string WideToUtf8(std::u16string_view text);

// Replaces & < > " ' by their entities; every other byte, multi-byte UTF-8 included, is copied.
std::string HtmlEscape(std::string_view text);
// The same, appended to `out`; for pages of many fragments that are built in one buffer.
void AppendHtmlEscaped(std::string& out, std::string_view text);
// Appends HtmlEscape(WideToUtf8(text)).
void AppendWideHtmlEscaped(std::string& out, std::u16string_view text);

// Keeps ASCII letters, digits, '-', '.' and '_'; every other byte becomes "%XX" (uppercase).
std::string PercentEncode(std::string_view bytes);

}  // namespace WebAccess

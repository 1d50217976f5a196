/*
 * Takes the last path component of a displayed name, drops any stream suffix after a colon, then
 * takes the extension from the last dot. HasTextExtension compares that extension with ".txt" one
 * unit at a time, lowering only ASCII letters.
 */
#include "web/pages/NameExtension.h"

#include <algorithm>

namespace WebAccess {
namespace {

// Only A to Z are folded, so a non-ASCII letter never matches an ASCII one.
char16_t AsciiLower(char16_t c) {
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

}  // namespace

std::u16string_view NameExtension(std::u16string_view name) {
  const std::size_t separator = name.find_last_of(u"\\/");
  std::u16string_view component = separator == std::u16string_view::npos ? name : name.substr(separator + 1);
  // Whatever follows a colon names a stream of the file, not part of its name.
  component = component.substr(0, component.find(u':'));
  if (component == u"." || component == u"..") return {};
  const std::size_t dot = component.rfind(u'.');
  // dot == 0 makes ".profile" give empty, while "a.b.txt" gives ".txt".
  if (dot == std::u16string_view::npos || dot == 0) return {};
  return component.substr(dot);
}

bool HasTextExtension(std::u16string_view name) {
  constexpr std::u16string_view kTextExtension = u".txt";
  const std::u16string_view extension = NameExtension(name);
  // ranges::equal also requires equal lengths, so ".txtx" and an empty extension are both false.
  return std::ranges::equal(extension, kTextExtension, [](char16_t a, char16_t b) { return AsciiLower(a) == b; });
}

}  // namespace WebAccess

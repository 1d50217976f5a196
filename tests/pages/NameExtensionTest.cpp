/*
 * Checks NameExtension and HasTextExtension together over one table of names. The extension is
 * taken from the last path component, after either slash kind, and from the part before its first
 * colon. A dot at the start of that component starts no extension. In this table a name is
 * previewable exactly when its extension is ".txt" in any letter case.
 */
#include <gtest/gtest.h>

#include "web/pages/NameExtension.h"

namespace WebAccess {
namespace {

struct ExtensionCase {
  std::u16string_view name;
  std::u16string_view extension;
  bool previewable;
};

TEST(NameExtensionTest, FollowsThePathRulesAndDecidesThePreviewLink) {
  const ExtensionCase cases[] = {
      {u"notes.txt", u".txt", true},
      {u"NOTES.TXT", u".TXT", true},
      {u"Notes.TxT", u".TxT", true},
      {u".txt", u"", false},  // a leading dot starts no extension
      {u"..txt", u".txt", true},
      {u"notes.txt.bak", u".bak", false},
      {u"notes.bak.txt", u".txt", true},
      {u"a:b.txt", u"", false},  // the extension ends at the first colon
      {u"a.txt:b", u".txt", true},
      {u"a.txt:b.doc", u".txt", true},
      {u".", u"", false},
      {u"..", u"", false},
      {u"...", u".", false},
      {u"", u"", false},
      {u"txt", u"", false},
      {u"notes.", u".", false},
      {u"notes.txtx", u".txtx", false},
      {u"notes.tx", u".tx", false},
      {u"notes.txt ", u".txt ", false},
      {u"dir/notes.txt", u".txt", true},
      {u"dir\\notes.TXT", u".TXT", true},
      {u"dir.txt/notes", u"", false},
      {u"dir/.txt", u"", false},
      {u"dir\\..", u"", false},
      {u"a.txt/", u"", false},
  };
  for (const auto& c : cases) {
    const std::u16string name(c.name);
    // Each unit is narrowed to one char for the failure message, which is enough for these ASCII
    // names.
    EXPECT_EQ(NameExtension(c.name), c.extension) << std::string(name.begin(), name.end());
    EXPECT_EQ(HasTextExtension(c.name), c.previewable) << std::string(name.begin(), name.end());
  }
}

}  // namespace
}  // namespace WebAccess

/*
 * Checks the activity log's text handling. SanitizeLogText turns line-breaking and
 * direction-control code units into spaces and unpaired surrogates into U+FFFD.
 * AppendClientActivityLine puts the client's bracketed address before each line and ends it with
 * one newline. AppendActivityLine writes plain lines as given. Both writers go through a
 * LogTargetSlot, which may hold no target, and the last test shows that the slot is read on every
 * call.
 */
#include "web/log/ActivityLog.h"

#include <gtest/gtest.h>

#include "host/MemoryTextView.h"

namespace {

using namespace WebAccess;

TEST(SanitizeLogText, EveryLineBreakingUnitBecomesASpace) {
  std::vector<char16_t> breaking;
  // C0 controls 0x00–0x1F, tab, carriage return and newline among them.
  for (char16_t unit = 0; unit <= 0x1F; ++unit) breaking.push_back(unit);
  // DEL and the C1 controls, 0x7F through 0x9F.
  for (char16_t unit = 0x7F; unit <= 0x9F; ++unit) breaking.push_back(unit);
  // Line and paragraph separators, then the bidirectional embedding, override and isolate
  // controls.
  breaking.insert(breaking.end(),
                  {0x2028, 0x2029, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069});
  for (char16_t unit : breaking) {
    const std::u16string text = std::u16string(u"a") + unit + u"b";
    EXPECT_EQ(SanitizeLogText(text), u"a b") << static_cast<int>(unit);
  }
  // Each of these sits just outside a replaced range (0xA0 after the C1 block, 0x2027 and 0x202F
  // around 0x2028–0x202E, 0x2065 and 0x206A around 0x2066–0x2069), so the ranges are shown to be
  // exact.
  for (char16_t kept : {u' ', u'~', char16_t(0xA0), char16_t(0x2027), char16_t(0x202F), char16_t(0x2065),
                        char16_t(0x206A), char16_t(0xE9)}) {
    const std::u16string text(1, kept);
    EXPECT_EQ(SanitizeLogText(text), text) << static_cast<int>(kept);
  }
}

TEST(SanitizeLogText, UnpairedSurrogatesShowAsTheReplacementCharacter) {
  const struct {
    std::u16string text;
    std::u16string cleaned;
  } cases[] = {
      {u"bad\xDCFF.txt", u"bad\uFFFD.txt"},  // a file-name byte that was not UTF-8
      {u"\xD800x", u"\uFFFDx"},
      {u"x\xDC00", u"x\uFFFD"},
      {u"\xDC80\xD800", u"\uFFFD\uFFFD"},
      {u"\U0001F600 and \U00010080", u"\U0001F600 and \U00010080"},  // pairs stay
  };
  // A surrogate counts as paired only when a high unit is directly followed by a low one, so a
  // low-then-high order gives two replacement characters.
  for (const auto& c : cases) EXPECT_EQ(SanitizeLogText(c.text), c.cleaned);
}

TEST(ActivityLog, ClientLinesArePrefixedCleanedAndOneLineEach) {
  QMHost::MemoryTextView view;
  LogTargetSlot slot{&view};
  AppendClientActivityLine(slot, "192.168.1.7", u"Download started: \"a\r\nb\u2028c\"");
  // An empty address is written as "[unknown]".
  AppendClientActivityLine(slot, "", u"no address");
  AppendClientActivityLine(slot, std::string("10.0.0.1\n\x7F", 10), u"x");
  EXPECT_EQ(view.Appends(), (std::vector<std::u16string>{u"[192.168.1.7] Download started: \"a  b c\"\n",
                                                         u"[unknown] no address\n", u"[10.0.0.1  ] x\n"}));
}

TEST(ActivityLog, PlainLinesAreWrittenAsGiven) {
  QMHost::MemoryTextView view;
  LogTargetSlot slot{&view};
  AppendActivityLine(slot, "Sharing stopped");
  EXPECT_EQ(view.Appends(), std::vector<std::u16string>{u"Sharing stopped\n"});
}

TEST(ActivityLog, NoTargetWritesNothingAndADetachedTargetIsSeenAtOnce) {
  LogTargetSlot slot{nullptr};
  AppendActivityLine(slot, "ignored");
  AppendClientActivityLine(slot, "1.2.3.4", u"ignored");

  QMHost::MemoryTextView view;
  // The slot is assigned after the earlier calls, so nothing written while it was empty reaches
  // the view.
  slot = &view;
  AppendActivityLine(slot, "one");
  slot = nullptr;
  AppendActivityLine(slot, "two");
  EXPECT_EQ(view.Lines(), std::vector<std::u16string>{u"one"});
}

}  // namespace

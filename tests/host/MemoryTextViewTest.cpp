/*
 * Checks the in-memory text view used as the plugin's output pane. Appended narrow or wide text is
 * split into lines at newlines, and only the latest kScrollbackLines lines are kept, while an
 * optional echo stream receives every line. WaitForLine sees only the retained lines.
 */
#include "host/MemoryTextView.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>

namespace {

using QMHost::MemoryTextView;

std::u16string Numbered(std::size_t n) {
  const std::string text = "line " + std::to_string(n);
  return std::u16string(text.begin(), text.end());
}

// A long sharing run appends a line per request: the view keeps the latest lines only, as a
// terminal keeps its scrollback, while the echo still gets every line.
TEST(MemoryTextView, KeepsOnlyTheLatestLinesAndEchoesEveryOne) {
  constexpr std::size_t kBeyond = 25;
  std::ostringstream echo;
  MemoryTextView view(&echo);
  for (std::size_t n = 0; n < MemoryTextView::kScrollbackLines + kBeyond; ++n) {
    view.AppendWideText((Numbered(n) + u"\n").c_str());
  }

  const std::vector<std::u16string> lines = view.Lines();
  ASSERT_EQ(lines.size(), MemoryTextView::kScrollbackLines);
  EXPECT_EQ(lines.front(), Numbered(kBeyond));
  EXPECT_EQ(lines.back(), Numbered(MemoryTextView::kScrollbackLines + kBeyond - 1));
  // Appends() is bounded in the same way as Lines().
  EXPECT_EQ(view.Appends().size(), MemoryTextView::kScrollbackLines);
  EXPECT_FALSE(
      view.WaitForLine([](const std::u16string& line) { return line == u"line 0"; }, std::chrono::milliseconds(0)));
  EXPECT_TRUE(echo.str().starts_with("line 0\nline 1\n"));
  EXPECT_TRUE(echo.str().ends_with("line " + std::to_string(MemoryTextView::kScrollbackLines + kBeyond - 1) + "\n"));
}

TEST(MemoryTextView, BelowTheScrollbackEveryLineStaysInOrder) {
  MemoryTextView view;
  view.AppendNarrowText("first\n");
  view.AppendWideText(u"second\n");
  // This text has no trailing newline, yet it still counts as a line.
  view.AppendNarrowText("third");
  EXPECT_EQ(view.Lines(), (std::vector<std::u16string>{u"first", u"second", u"third"}));
  view.ClearLines();
  EXPECT_TRUE(view.Lines().empty());
}

}  // namespace

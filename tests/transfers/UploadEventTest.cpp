/*
 * Tests how upload events become log lines. LogUploadEvent appends exactly one line to the text
 * view held in the slot, and UploadEventLine builds that text. Each line starts with the client
 * address in brackets, then the event kind and the quoted file name.
 */
#include "web/transfers/UploadEvent.h"

#include <gtest/gtest.h>

#include "host/MemoryTextView.h"
#include "platform/Text.h"

namespace WebAccess {
namespace {

// An empty name prints as (unnamed file) without quotes. The largest 64-bit total prints in full,
// and Failed lines end with a colon and the reason.
TEST(LogUploadEventTest, WritesOneLinePerEventWithItsKindSizesAndReason) {
  const struct {
    UploadEvent event;
    std::u16string_view line;
  } cases[] = {
      {{UploadEventKind::Started, "10.0.0.2", u"a b.txt", 1200, 0, ""},
       u"[10.0.0.2] Upload started: \"a b.txt\" (1200 bytes)\n"},
      {{UploadEventKind::Completed, "10.0.0.2", u"a b.txt", 1200, 1200, ""},
       u"[10.0.0.2] Upload completed: \"a b.txt\" (1200 bytes)\n"},
      {{UploadEventKind::Failed, "10.0.0.2", u"a.txt", 1200, 100, "Upload is incomplete"},
       u"[10.0.0.2] Upload failed: \"a.txt\" (100 of 1200 bytes received): Upload is incomplete\n"},
      {{UploadEventKind::ConnectionClosed, "10.0.0.2", u"\u00E9t\u00E9.txt", 1200, 1200, ""},
       u"[10.0.0.2] Upload interrupted (connection closed): \"\u00E9t\u00E9.txt\" (1200 of 1200 bytes received)\n"},
      {{UploadEventKind::SharingStopped, "10.0.0.2", u"a.txt", 18446744073709551615ull, 7, ""},
       u"[10.0.0.2] Upload interrupted (sharing stopped): \"a.txt\" (7 of 18446744073709551615 bytes received)\n"},
      {{UploadEventKind::Failed, "10.0.0.9", u"", 0, 0, "The share is no longer writable"},
       u"[10.0.0.9] Upload failed: (unnamed file) (0 of 0 bytes received): The share is no longer writable\n"},
      {{UploadEventKind::Started, "10.0.0.9", u"", 0, 0, ""}, u"[10.0.0.9] Upload started: (unnamed file) (0 bytes)\n"},
  };
  for (const auto& c : cases) {
    // A fresh view per case, so Appends holds only this event's line.
    QMHost::MemoryTextView view;
    LogTargetSlot slot{&view};
    LogUploadEvent(slot, c.event);
    const auto appends = view.Appends();
    ASSERT_EQ(appends.size(), 1u);
    EXPECT_EQ(appends[0], c.line) << Platform::Utf16ToUtf8Lenient(c.line);
  }
}

// Started and Completed show only the total. The other kinds show received of total, even when
// every byte arrived.
TEST(LogUploadEventTest, OnlyEndsOtherThanCompletionMentionReceivedBytes) {
  for (const auto kind : {UploadEventKind::Started, UploadEventKind::Completed, UploadEventKind::Failed,
                          UploadEventKind::ConnectionClosed, UploadEventKind::SharingStopped}) {
    const UploadEvent event{kind, "10.0.0.2", u"f", 5, 5, ""};
    const bool received = UploadEventLine(event).find(u"received") != std::u16string::npos;
    EXPECT_EQ(received, kind != UploadEventKind::Started && kind != UploadEventKind::Completed)
        << static_cast<int>(kind);
  }
}

}  // namespace
}  // namespace WebAccess

// Edits of the share layout reach browsers at once: what the host's layout view reports to the
// extension's callback is what the next request sees, while sharing runs.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/MemoryWorkspaceView.h"
#include "tests/extension/ExtensionFixture.h"

namespace {

using namespace ExtensionTest;

class LayoutSharingTest : public PluginFixture {
 protected:
  // The target of the link whose text is `text` on a folder page, with "&amp;" decoded.
  static std::optional<std::string> LinkTo(const std::string& page, const std::string& text) {
    const std::size_t anchorText = page.find(">" + text + "</a>");
    if (anchorText == std::string::npos) return std::nullopt;
    const std::size_t href = page.rfind("href=\"", anchorText);
    if (href == std::string::npos) return std::nullopt;
    const std::size_t start = href + 6;
    std::string target = page.substr(start, page.find('"', start) - start);
    for (std::size_t at; (at = target.find("&amp;")) != std::string::npos;) target.replace(at, 5, "&");
    return target;
  }

  // The page of the "[Root]" row, as a browser reaches it from the start page.
  std::string RootFolderTarget() {
    const auto start = Get("/");
    EXPECT_EQ(start.status, 200);
    return LinkTo(start.body, "[Root]").value_or("/missing-root-link");
  }

  QMHost::MemoryRow& LayoutRoot() { return *host.LayoutView()->TopRows().front(); }

  TestSupport::TempDir temp;
};

TEST_F(LayoutSharingTest, ADroppedFolderIsListedAtOnceAndGoneAtOnceWhenRemoved) {
  temp.WriteFile("Photos/beach.txt", "sand");
  OpenPanelAndStartSharing();
  const std::string rootTarget = RootFolderTarget();
  ASSERT_FALSE(LinkTo(Get(rootTarget).body, "Photos").has_value());

  ASSERT_TRUE(session.AddPath(TestSupport::U16(temp / "Photos"), false));

  const auto root = Get(rootTarget);
  ASSERT_EQ(root.status, 200);
  const std::optional<std::string> photos = LinkTo(root.body, "Photos");
  ASSERT_TRUE(photos.has_value()) << root.body;
  const auto folder = Get(*photos);
  EXPECT_EQ(folder.status, 200);
  EXPECT_NE(folder.body.find("beach.txt"), std::string::npos);

  host.LayoutView()->RemoveRow(LayoutRoot().Children().back().get());

  EXPECT_EQ(Get(*photos).status, 404);
  EXPECT_FALSE(LinkTo(Get(rootTarget).body, "Photos").has_value());
}

TEST_F(LayoutSharingTest, TakingAwayUploadInSharePropertiesRemovesTheUploadPanelAtOnce) {
  temp.MakeFolder("Inbox");
  OpenPanelAndStartSharing();
  ASSERT_TRUE(session.AddPath(TestSupport::U16(temp / "Inbox"), false));
  const std::optional<std::string> inbox = LinkTo(Get(RootFolderTarget()).body, "Inbox");
  ASSERT_TRUE(inbox.has_value());
  constexpr std::string_view kUploadPanel = "id=\"parentId\"";
  ASSERT_NE(Get(*inbox).body.find(kUploadPanel), std::string::npos);

  constexpr int kPropertiesCommand = 100, kUploadCheck = 1001;
  Platform::Ui::ScopedDialogDriver driver([](Platform::Ui::Dialog& dialog) {
    dialog.Item(kUploadCheck).SetChecked(false);
    dialog.SendCommand(Platform::Ui::CommandId::Ok);
  });
  host.LayoutView()->Callback()->MenuCommand(LayoutRoot().Children().back().get(), kPropertiesCommand);

  const auto page = Get(*inbox);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body.find(kUploadPanel), std::string::npos);
}

}  // namespace

// Edits of the share layout reach browsers at once: what the host's layout view reports to the
// extension's callback is what the next request sees, while sharing runs.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/DialogUser.h"
#include "host/MemoryWorkspaceView.h"
#include "tests/extension/ExtensionFixture.h"
#include "tests/extension/FolderPageLinks.h"

namespace {

using namespace ExtensionTest;
using TestSupport::LinkTo;

// Adds a temporary folder whose subfolders are dropped into the layout while sharing runs.
class LayoutSharingTest : public PluginFixture {
 protected:
  // The page of the "[Root]" row, as a browser reaches it from the start page.
  std::string RootFolderTarget() {
    const auto start = Get("/");
    EXPECT_EQ(start.status, 200);
    // When the link is missing, a target that cannot resolve is returned, so the later requests
    // fail their checks rather than the test stopping on an empty optional.
    return LinkTo(start.body, "[Root]").value_or("/missing-root-link");
  }

  // Precondition: the panel is open, so LayoutView is non-null and has at least one top row.
  QMHost::MemoryRow& LayoutRoot() { return *host.LayoutView()->TopRows().front(); }

  TestSupport::TempDir temp;
};

TEST_F(LayoutSharingTest, ADroppedFolderIsListedAtOnceAndGoneAtOnceWhenRemoved) {
  temp.WriteFile("Photos/beach.txt", "sand");
  OpenPanelAndStartSharing();
  const std::string rootTarget = RootFolderTarget();
  // Checked before the add, so the link found afterwards proves that the add itself made it
  // appear.
  ASSERT_FALSE(LinkTo(Get(rootTarget).body, "Photos").has_value());

  ASSERT_TRUE(session.AddPath(TestSupport::U16(temp / "Photos"), false));

  const auto root = Get(rootTarget);
  ASSERT_EQ(root.status, 200);
  const std::optional<std::string> photos = LinkTo(root.body, "Photos");
  ASSERT_TRUE(photos.has_value()) << root.body;
  const auto folder = Get(*photos);
  EXPECT_EQ(folder.status, 200);
  EXPECT_NE(folder.body.find("beach.txt"), std::string::npos);

  // The folder added above is the root's last child; once it is removed, its old link must give
  // 404.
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
  // This marker is on the folder page only while uploads are allowed there.
  constexpr std::string_view kUploadPanel = "id=\"parentId\"";
  ASSERT_NE(Get(*inbox).body.find(kUploadPanel), std::string::npos);

  constexpr int kPropertiesCommand = 100, kUploadCheck = 1001;
  // Opens Share Properties through the layout callback's menu command on the Inbox row, clears the
  // upload box and confirms with OK.
  QMHost::RunDialogCommand(
      u"Web Access - Share Properties",
      [&] { host.LayoutView()->Callback()->MenuCommand(LayoutRoot().Children().back().get(), kPropertiesCommand); },
      [](QMHost::DialogUser& dialog) {
        dialog.SetChecked(kUploadCheck, false);
        dialog.Close(QMHost::kOkButton);
      });

  const auto page = Get(*inbox);
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body.find(kUploadPanel), std::string::npos);
}

}  // namespace

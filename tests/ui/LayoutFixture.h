// A share panel with its layout view, built on the stand-in host the way the plugin builds it,
// plus a temporary folder for real targets.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "extension/ui/FileWorkspaceCallback.h"
#include "extension/ui/LayoutItem.h"
#include "extension/ui/LayoutView.h"
#include "host/MemoryHostApplication.h"
#include "host/MemorySourceItem.h"
#include "host/MemoryWorkspaceView.h"
#include "tests/support/TempDir.h"
#include "tests/ui/UiTestSupport.h"

namespace UiTest {

// Sets up a panel, a layout view and an item cache the same way for every layout test, with
// helpers to reach rows and payloads and to drop real paths from the temporary folder.
class LayoutFixture : public HeadlessFixture {
 protected:
  using Row = Quillmoor::SDK::IFileWorkspaceRow;

  // The change callback is set before the view is built, so the notifications for the initial rows
  // are counted too.
  void SetUp() override {
    HeadlessFixture::SetUp();
    cache.SetChangeCallback([this] { ++changes; });
    namespace SDK = Quillmoor::SDK;
    const SDK::PanelCreateArguments arguments{SDK::HostObjectType::Panel, 0x1000000, 0x10067, {}};
    const SDK::HostHandle panelHandle = host.CreatePanel(&arguments);
    panel = static_cast<SDK::IPanel*>(host.GetHostObject(SDK::HostObjectType::Panel, panelHandle));
    ASSERT_NE(panel, nullptr);
    // CreateLayoutView also fills callback, which the tests use to send menu commands and drops.
    control = CreateLayoutView(host, *panel, cache, callback);
    view = host.LayoutView();
    ASSERT_NE(view, nullptr);
    // The control returned must refer to the same view that the host holds.
    ASSERT_EQ(control.view, view);
  }

  // at(0) throws when the view has no top rows, as after the root is removed or the view is
  // cleared.
  QMHost::MemoryRow& Root() const { return *view->TopRows().at(0); }
  QMHost::MemoryRow& Child(const QMHost::MemoryRow& parent, std::size_t index) const {
    return *parent.Children().at(index);
  }
  static DIDozIdadar_FileWorkItem& Payload(const Row& row) { return *LayoutPayload(&row); }

  // Drops a path onto a row and returns the new row, or nullptr when no payload was added to the
  // cache. The callback is expected to report true even when it adds nothing. The new row is taken
  // as the last of its siblings.
  Row* Drop(Row* parent, const std::filesystem::path& path) {
    const std::size_t before = cache.Items().size();
    const QMHost::MemorySourceItem source(TestSupport::U16(path));
    EXPECT_TRUE(callback->RowDropped(parent, &source));
    if (cache.Items().size() == before) return nullptr;
    const auto& siblings = parent == nullptr ? view->TopRows() : static_cast<QMHost::MemoryRow*>(parent)->Children();
    return siblings.back().get();
  }

  // The default capacity is large enough for any text these tests expect; smaller values test
  // truncation.
  std::u16string Column(Row* row, int column, std::size_t capacity = 4096) const {
    return view->ColumnText(row, column, capacity);
  }

  bool CacheHolds(const Row& row) const { return cache.Find(row.Payload()) != nullptr; }

  QMHost::MemoryHostApplication host;
  DIDozIdadar_FileWorkItemCache cache;
  std::shared_ptr<DIDozIdadar_FileWorkspaceCallback> callback;
  Quillmoor::SDK::IPanel* panel = nullptr;
  LayoutViewControl control;
  QMHost::MemoryWorkspaceView* view = nullptr;
  TestSupport::TempDir temp;
  // Incremented by every cache change notification.
  int changes = 0;
};

}  // namespace UiTest

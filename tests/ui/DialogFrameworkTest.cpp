/*
 * Tests the dialog framework on the headless window system: unit conversion through rounded
 * multiply-divide, the modal run from creation through OnInitDialog to destruction, input rules of
 * controls, timers, message boxes and owner drawing. ProbeDialog records every command,
 * notification, timer and destruction it receives. Each test drives it inside UiTest::RunWith and
 * compares those records after the run has ended. Most tests use the fixture's Backend(). Two
 * tests install FramedBackend through ScopedBackend to check what the framework asks of a window
 * system.
 */
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "platform/ui/Dialog.h"
#include "platform/ui/DialogUnits.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/Module.h"
#include "tests/ui/UiTestSupport.h"

namespace {

using namespace Platform::Ui;

// Each id names one control in ProbeTemplate, so the Item, ComboBox and ListView lookups below
// find the control a test means.
constexpr int kDigitsEdit = 10;
constexpr int kReadOnlyEdit = 11;
constexpr int kCheck = 12;
constexpr int kGoButton = 13;
constexpr int kCombo = 20;
constexpr int kList = 30;
constexpr int kCanvas = 40;
constexpr int kAskButton = 50;

// Resource id 900 with a 200 x 100 dialog-unit client in Segoe UI 9, which is 350 x 188 pixels at
// 96 dpi; the centring cases depend on that size. The OK button is the default push button, which
// is what PressEnter triggers.
DialogTemplate ProbeTemplate() {
  return {900,
          u"Probe",
          {u"Segoe UI", 9},
          200,
          100,
          {
              Label(u"Name", {4, 4, 40, 8}),
              EditBox(kDigitsEdit, Style::EditDigitsOnly, {4, 14, 60, 12}),
              EditBox(kReadOnlyEdit, Style::EditReadOnly, {70, 14, 60, 12}),
              AutoCheckBox(kCheck, u"Check", {4, 28, 40, 10}),
              PushButton(kGoButton, u"Go", {50, 28, 40, 12}),
              PushButton(kAskButton, u"Ask", {95, 28, 40, 12}),
              DropDownList(kCombo, {140, 4, 50, 40}),
              ListView(kList, Style::ListReport | Style::ListSingleSelection, {4, 42, 100, 50}),
              OwnerDrawnStatic(kCanvas, u"Canvas", {110, 42, 40, 40}),
              DefaultPushButton(CommandId::Ok, u"OK", {150, 84, 20, 12}),
              PushButton(CommandId::Cancel, u"Cancel", {172, 84, 24, 12}),
          }};
}

// A dialog that records what reaches it; OK and Cancel end it unless told to ignore Cancel.
class ProbeDialog final : public Dialog {
 public:
  ProbeDialog() : Dialog(ProbeTemplate()) {}

  // Pairs of id and code in arrival order. OnCommand appends before it ends the dialog, so the
  // closing OK or Cancel is recorded too.
  std::vector<std::pair<int, int>> commands;
  std::vector<std::pair<int, int>> notifications;
  std::vector<int> timers;
  int initialised = 0;
  int destroyed = 0;
  // The modal-run test expects this to be true while also expecting the timer to be gone after the
  // run, which pins down the teardown order.
  bool timerSetAtDestroy = false;
  // When set, Cancel is recorded but does not end the dialog, so a driverless run can only be
  // closed by the backend forcing an end.
  bool ignoreCancel = false;
  // Result of the last Ask click, as produced by the backend's message-box answer rule.
  int lastAnswer = 0;

 protected:
  // Centres before returning, so the rectangle a driver reads is already placed. Timer 7 started
  // here is the one the teardown tests watch.
  bool OnInitDialog() override {
    ++initialised;
    CenterWindow();
    SetTimer(7, 250);
    return true;
  }
  bool OnCommand(int id, int code) override {
    commands.emplace_back(id, code);
    // Ending here makes the command id the RunModal result. Cancel is skipped while ignoreCancel
    // is set.
    if (id == CommandId::Ok || (id == CommandId::Cancel && !ignoreCancel)) EndDialog(id);
    if (id == kAskButton) lastAnswer = ShowMessageBox(u"Sure?", u"Probe", MessageBoxFlags::YesNo);
    return true;
  }
  bool OnNotify(int id, int code) override {
    notifications.emplace_back(id, code);
    return true;
  }
  bool OnTimer(int id) override {
    timers.push_back(id);
    return true;
  }
  // Paints the whole item white, then a half-open black rectangle two pixels wide and one high at
  // offset (1, 1). Relative to item.rect, (1, 1) and (2, 1) turn black while (3, 1) and (1, 2)
  // stay white.
  bool OnDrawItem(const DrawItem& item) override {
    item.dc.FillRect(item.rect, StockBrush::White);
    item.dc.FillRect({item.rect.left + 1, item.rect.top + 1, item.rect.left + 3, item.rect.top + 2}, StockBrush::Black);
    return true;
  }
  void OnDestroy() override {
    ++destroyed;
    timerSetAtDestroy = IsTimerSet(7);
  }
};

class DialogFrameworkTest : public UiTest::HeadlessFixture {};

// 130*144/96 is exactly 195. 5/2 = 2.5 rounds to 3 and -5/2 rounds to -3, while 4/3 truncates to
// 1. A zero denominator and INT_MAX*2, which overflows int, both give -1. INT_MAX*96/96 still
// returns INT_MAX, so the product is not held in an int.
TEST(MultiplyDivideTest, RoundsHalvesAwayFromZeroAndRefusesWhatCannotBeComputed) {
  struct Case {
    int number, numerator, denominator, expected;
  };
  const Case cases[] = {
      {130, 144, 96, 195}, {130, 96, 96, 130}, {5, 1, 2, 3},        {-5, 1, 2, -3},
      {4, 1, 3, 1},        {7, 1, 0, -1},      {INT_MAX, 2, 1, -1}, {INT_MAX, 96, 96, INT_MAX},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MultiplyDivide(c.number, c.numerator, c.denominator), c.expected)
        << c.number << " * " << c.numerator << " / " << c.denominator;
  }
}

TEST(DialogUnitsTest, ConvertsWithTheFontsBaseUnitsAndTheDpi) {
  const DialogBaseUnits segoe = BaseUnitsFor({u"Segoe UI", 9}, 96);
  EXPECT_EQ(segoe.x, 7);
  EXPECT_EQ(segoe.y, 15);
  EXPECT_EQ(DialogToPixels({80, 110, 170, 150}, segoe), (PixelRect{140, 206, 438, 487}));

  const DialogBaseUnits shell = BaseUnitsFor({u"MS Shell Dlg", 8}, 96);
  // The expected rectangle implies base units of 6 by 13 for MS Shell Dlg 8: 7*6/4 = 10.5 becomes
  // 11 and 21*13/8 = 34.125 becomes 34.
  EXPECT_EQ(DialogToPixels({7, 21, 151, 14}, shell), (PixelRect{11, 34, 238, 57}));

  // These equal the 96-dpi units scaled by 144/96 with halves rounded up: 7 gives 10.5, which
  // becomes 11, and 15 gives 22.5, which becomes 23.
  const DialogBaseUnits large = BaseUnitsFor({u"Segoe UI", 9}, 144);
  EXPECT_EQ(large.x, 11);
  EXPECT_EQ(large.y, 23);
}

TEST_F(DialogFrameworkTest, ModalRunReturnsTheEndCodeAndDestroysTheDialog) {
  ProbeDialog dialog;
  bool sawControls = false;
  // Clicking Go records a command without ending the run. Clicking OK then ends it, so the end
  // code is OK and both clicks are in the record.
  const auto end = UiTest::RunWith<ProbeDialog>(dialog, [&](ProbeDialog& d) {
    sawControls = d.IsOpen() && d.HasItem(kDigitsEdit) && d.Item(kGoButton).Text() == u"Go";
    EXPECT_EQ(d.TimerPeriod(7), 250u);
    EXPECT_TRUE(d.Item(kGoButton).Click());
    EXPECT_TRUE(d.Item(CommandId::Ok).Click());
  });
  EXPECT_EQ(end, CommandId::Ok);
  EXPECT_TRUE(sawControls);
  EXPECT_EQ(dialog.initialised, 1);
  EXPECT_EQ(dialog.destroyed, 1);
  // OnDestroy still saw timer 7 set, yet after the run it is gone, so timers are stopped after
  // OnDestroy. The controls are gone as well.
  EXPECT_TRUE(dialog.timerSetAtDestroy);
  EXPECT_FALSE(dialog.IsOpen());
  EXPECT_FALSE(dialog.HasItem(kDigitsEdit));
  EXPECT_FALSE(dialog.IsTimerSet(7));
  const std::vector<std::pair<int, int>> expected{{kGoButton, Notification::ButtonClicked},
                                                  {CommandId::Ok, Notification::ButtonClicked}};
  EXPECT_EQ(dialog.commands, expected);
  // No dialog creation may remain counted once a run has finished.
  EXPECT_EQ(detail::DialogsBeingCreated(), 0u);
}

TEST_F(DialogFrameworkTest, WithoutADriverTheDialogIsClosedWithCancel) {
  ProbeDialog dialog;
  // With no driver the run is closed with Cancel. The dialog ends itself on that command, so no
  // forced end is counted.
  EXPECT_EQ(dialog.RunModal(), CommandId::Cancel);
  EXPECT_EQ(Backend().ForcedEnds(), 0);
}

TEST_F(DialogFrameworkTest, ADialogThatIgnoresTheCloseCommandIsEndedWithCancelAndCounted) {
  ProbeDialog dialog;
  dialog.ignoreCancel = true;
  // Cancel is recorded but ignored, so the backend ends the run with Cancel itself and counts the
  // forced end.
  EXPECT_EQ(dialog.RunModal(), CommandId::Cancel);
  EXPECT_EQ(Backend().ForcedEnds(), 1);
}

TEST_F(DialogFrameworkTest, KeysSendTheDefaultButtonAndCancelCommands) {
  ProbeDialog enter;
  // Enter sends the default push button's command, OK here; Escape sends Cancel.
  EXPECT_EQ(UiTest::RunWith<ProbeDialog>(enter, [](ProbeDialog& d) { d.PressEnter(); }), CommandId::Ok);
  ProbeDialog escape;
  EXPECT_EQ(UiTest::RunWith<ProbeDialog>(escape, [](ProbeDialog& d) { d.PressEscape(); }), CommandId::Cancel);
}

// Each failure hook affects only the next attempt. Preparation failure, window-creation failure
// and a detached module each give nullopt with no OnInitDialog call. The final dialog, run after
// reattaching, ends with the driverless Cancel.
TEST_F(DialogFrameworkTest, FailuresToPrepareOrCreateGiveNoEndCodeAndNoInitialisation) {
  ProbeDialog prepared;
  FailNextDialogPreparations(1);
  EXPECT_EQ(prepared.RunModal(), std::nullopt);
  EXPECT_EQ(prepared.initialised, 0);

  ProbeDialog created;
  Backend().FailNextWindowCreations(1);
  EXPECT_EQ(created.RunModal(), std::nullopt);
  EXPECT_EQ(created.initialised, 0);
  // A failed window creation must not leave the creation counter raised.
  EXPECT_EQ(detail::DialogsBeingCreated(), 0u);

  DetachModule();
  ProbeDialog detached;
  EXPECT_EQ(detached.RunModal(), std::nullopt);
  AttachModule();

  ProbeDialog afterwards;
  EXPECT_EQ(afterwards.RunModal(), CommandId::Cancel);
}

TEST_F(DialogFrameworkTest, CentresOverItsOwnerAndStaysOnTheWorkArea) {
  // 200 x 100 dialog units in Segoe UI 9 at 96 dpi are 350 x 188 pixels.
  struct Case {
    PixelRect owner;
    PixelRect expected;
  };
  // First owner is 800 x 600: left is 100 + (800-350)/2 = 325 and top is 100 + (600-188)/2 = 306.
  // Over the second owner the dialog would centre at (1925, 956), past the work area, so it is
  // pushed back until its right and bottom edges sit at 1920 and 1040.
  const Case cases[] = {
      {{100, 100, 900, 700}, {325, 306, 675, 494}},
      {{1800, 900, 2400, 1200}, {1570, 852, 1920, 1040}},
  };
  for (const Case& c : cases) {
    const WindowHandle owner = Backend().AddWindow(c.owner);
    ProbeDialog dialog;
    PixelRect shown;
    UiTest::RunWith<ProbeDialog>(
        dialog, [&](ProbeDialog& d) { shown = d.WindowRect(); }, owner);
    EXPECT_EQ(shown, c.expected);
  }
  ProbeDialog unowned;
  PixelRect shown;
  UiTest::RunWith<ProbeDialog>(unowned, [&](ProbeDialog& d) { shown = d.WindowRect(); });
  // With no owner the dialog centres on the work area: (1920-350)/2 = 785 and (1040-188)/2 = 426.
  EXPECT_EQ(shown, (PixelRect{785, 426, 1135, 614}));
}

TEST_F(DialogFrameworkTest, TypingHonoursDigitsOnlyReadOnlyAndTheTextLimit) {
  ProbeDialog dialog;
  UiTest::RunWith<ProbeDialog>(dialog, [](ProbeDialog& d) {
    Control& digits = d.Item(kDigitsEdit);
    // Only the four digits of the typed string are accepted, and Type returns how many characters
    // went in.
    EXPECT_EQ(digits.Type(u"8a0-8 0"), 4u);
    EXPECT_EQ(digits.Text(), u"8080");
    digits.LimitText(3);
    // With a limit of 3, only "123" of the six typed characters is taken.
    EXPECT_EQ(digits.Type(u"123456"), 3u);
    EXPECT_EQ(digits.Text(), u"123");
    // Asking for 3 returns two characters, so the count passed includes room for a terminator.
    EXPECT_EQ(digits.Text(3), u"12");

    Control& readOnly = d.Item(kReadOnlyEdit);
    readOnly.SetText(u"fixed");
    EXPECT_EQ(readOnly.Type(u"other"), 0u);
    EXPECT_EQ(readOnly.Text(), u"fixed");
    // Neither SetText nor the refused typing on the read-only box sends a command, so the last one
    // is still the digits box's EditChange.
    EXPECT_EQ(d.commands.back(), std::make_pair(kDigitsEdit, Notification::EditChange));
  });
}

TEST_F(DialogFrameworkTest, ClicksToggleCheckBoxesAndDisabledControlsIgnoreThem) {
  ProbeDialog dialog;
  UiTest::RunWith<ProbeDialog>(dialog, [](ProbeDialog& d) {
    // Each click toggles the auto check box and reports ButtonClicked.
    EXPECT_TRUE(d.Item(kCheck).Click());
    EXPECT_TRUE(d.Item(kCheck).IsChecked());
    d.Item(kGoButton).Enable(false);
    // A disabled button refuses the click and records nothing, so only the check box command
    // remains.
    EXPECT_FALSE(d.Item(kGoButton).Click());
    const std::vector<std::pair<int, int>> expected{{kCheck, Notification::ButtonClicked}};
    EXPECT_EQ(d.commands, expected);
  });
}

TEST_F(DialogFrameworkTest, ComboSelectionByTheUserIsReportedAndByCodeIsNot) {
  ProbeDialog dialog;
  UiTest::RunWith<ProbeDialog>(dialog, [](ProbeDialog& d) {
    ComboBoxControl& combo = d.ComboBox(kCombo);
    combo.AddString(u"a");
    combo.AddString(u"b");
    EXPECT_TRUE(combo.SetCurrentSelection(1));
    // Index 5 is past the two entries: the call fails and leaves no selection at all, not the
    // earlier index 1.
    EXPECT_FALSE(combo.SetCurrentSelection(5));
    EXPECT_EQ(combo.CurrentSelection(), -1);
    // Selections made by code send no command; Choose acts as the user and reports
    // ComboSelectionChange.
    EXPECT_TRUE(d.commands.empty());
    EXPECT_TRUE(combo.Choose(0));
    EXPECT_EQ(combo.CurrentSelection(), 0);
    EXPECT_EQ(d.commands.back(), std::make_pair(kCombo, Notification::ComboSelectionChange));
  });
}

TEST_F(DialogFrameworkTest, ListViewKeepsOneSelectionAndReportsEveryChange) {
  ProbeDialog dialog;
  UiTest::RunWith<ProbeDialog>(dialog, [](ProbeDialog& d) {
    ListViewControl& list = d.ListView(kList);
    list.InsertColumn(0, u"A", 50);
    for (int i = 0; i < 3; ++i) list.InsertRow(i, u"row");
    list.SetCellText(1, 2, u"third cell");
    EXPECT_EQ(list.CellText(1, 2), u"third cell");
    // Cell (1, 1) was never set and reads as an empty string.
    EXPECT_EQ(list.CellText(1, 1), u"");

    // Cleared so that only the selection changes below are counted.
    d.notifications.clear();
    list.SetRowState(0, true, true);
    list.ClickRow(2);
    EXPECT_EQ(list.SelectedRow(), 2);
    EXPECT_EQ(list.FocusedRow(), 2);
    // Row 0 selected, then row 0 deselected and row 2 selected.
    EXPECT_EQ(d.notifications.size(), 3u);

    // Clicking empty space clears the selection; deleting all rows then sends one
    // ListDeleteAllItems notification.
    list.ClickEmptySpace();
    EXPECT_EQ(list.SelectedRow(), -1);
    list.DeleteAllRows();
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_EQ(d.notifications.back(), std::make_pair(kList, Notification::ListDeleteAllItems));
  });
}

TEST_F(DialogFrameworkTest, EnsureVisibleScrollsAsLittleAsNeeded) {
  ProbeDialog dialog;
  UiTest::RunWith<ProbeDialog>(dialog, [](ProbeDialog& d) {
    ListViewControl& list = d.ListView(kList);
    for (int i = 0; i < 20; ++i) list.InsertRow(i, u"row");
    const int visible = list.VisibleRowCount();
    ASSERT_GT(visible, 0);
    // With v rows visible from top 0, row v + 2 is brought to the bottom: top = (v + 2) - v + 1 =
    // 3. Row 1, above the top, then becomes the top. Row 2, already visible, leaves it alone.
    // ScrollTo past the end clamps the top to 20 - v, so the last page stays full.
    list.EnsureVisible(visible + 2);
    EXPECT_EQ(list.TopIndex(), 3);
    list.EnsureVisible(1);
    EXPECT_EQ(list.TopIndex(), 1);
    list.EnsureVisible(2);
    EXPECT_EQ(list.TopIndex(), 1);
    list.ScrollTo(100);
    EXPECT_EQ(list.TopIndex(), 20 - visible);
  });
}

TEST_F(DialogFrameworkTest, TimersReachTheDialogWhileItRuns) {
  ProbeDialog dialog;
  UiTest::RunWith<ProbeDialog>(dialog, [](ProbeDialog& d) {
    // Delivered timers reach OnTimer in order, including id 3, which the dialog never set.
    d.DeliverTimer(7);
    d.DeliverTimer(3);
  });
  EXPECT_EQ(dialog.timers, (std::vector<int>{7, 3}));
}

TEST_F(DialogFrameworkTest, MessageBoxesAreOwnedByTheDialogAndAnsweredByTheRule) {
  ProbeDialog dialog;
  WindowHandle window = 0;
  UiTest::RunWith<ProbeDialog>(dialog, [&](ProbeDialog& d) {
    window = d.Window();
    d.Item(kAskButton).Click();
    // The default answer rule gives 6. After SetMessageBoxAnswer, the rule's 7 is what reaches the
    // dialog.
    EXPECT_EQ(d.lastAnswer, 6);
    Backend().SetMessageBoxAnswer([](const DialogMessageBox&) { return 7; });
    d.Item(kAskButton).Click();
    EXPECT_EQ(d.lastAnswer, 7);
  });
  ASSERT_EQ(Backend().MessageBoxes().size(), 2u);
  const DialogMessageBox& box = Backend().MessageBoxes()[0];
  // Each box is recorded with the dialog's own window as its owner.
  EXPECT_EQ(box.owner, window);
  EXPECT_EQ(box.text, u"Sure?");
  EXPECT_EQ(box.caption, u"Probe");
  EXPECT_EQ(box.flags, MessageBoxFlags::YesNo);
}

TEST_F(DialogFrameworkTest, OwnerDrawnControlsRenderThroughTheDialogsDrawHandler) {
  ProbeDialog dialog;
  UiTest::RunWith<ProbeDialog>(dialog, [](ProbeDialog& d) {
    // Go is not owner-drawn, so rendering it yields nothing.
    EXPECT_EQ(d.RenderItem(kGoButton), std::nullopt);

    const std::optional<PixelCanvas> canvas = d.RenderItem(kCanvas);
    ASSERT_TRUE(canvas);
    // 40 x 40 dialog units in Segoe UI 9.
    EXPECT_EQ(canvas->Width(), 70);
    EXPECT_EQ(canvas->Height(), 75);
    EXPECT_EQ(canvas->At(0, 0), Colours::White);
    EXPECT_EQ(canvas->At(1, 1), Colours::Black);
    EXPECT_EQ(canvas->At(2, 1), Colours::Black);
    EXPECT_EQ(canvas->At(3, 1), Colours::White);
    EXPECT_EQ(canvas->At(1, 2), Colours::White);

    // Renders into a 12 x 12 canvas at rectangle {5, 6, 10, 10}. Column 4 stays unpainted and (5,
    // 6) is the white corner. The handler's black begins at (6, 7), and column 10 lies outside the
    // half-open rectangle.
    const std::optional<PixelCanvas> offset = d.RenderItem(kCanvas, {5, 6, 10, 10}, 12, 12);
    ASSERT_TRUE(offset);
    EXPECT_EQ(offset->At(4, 6), Colours::Unpainted);
    EXPECT_EQ(offset->At(5, 6), Colours::White);
    EXPECT_EQ(offset->At(6, 7), Colours::Black);
    EXPECT_EQ(offset->At(10, 9), Colours::Unpainted);
  });
}

// A window system seen from the framework: the headless one, whose windows come out larger
// than the client area (a frame and caption), and which records the timers it is asked for.
class FramedBackend final : public DialogBackend {
 public:
  // Frame width on each side and caption height, added around the client size when a window is
  // created.
  static constexpr int kFrame = 8;
  static constexpr int kCaption = 30;

  // Timer starts and stops are recorded here instead of being passed to the headless backend.
  std::vector<std::pair<int, unsigned>> started;
  std::vector<int> stopped;

  void SetDriver(DialogDriver driver) override { Headless().SetDriver(std::move(driver)); }
  // The window is 2*kFrame wider and kCaption + kFrame taller than the client. The owner handle is
  // ignored, and the window starts at the origin until CenterWindow moves it.
  std::optional<WindowHandle> CreateDialogWindow(Dialog& dialog, WindowHandle) override {
    const PixelSize client = dialog.ClientSize();
    return Headless().AddWindow({0, 0, client.width + 2 * kFrame, client.height + kCaption + kFrame});
  }
  void RunModalLoop(Dialog& dialog) override { Headless().RunModalLoop(dialog); }
  void DestroyDialogWindow(Dialog& dialog) override { Headless().DestroyDialogWindow(dialog); }
  void StartTimer(Dialog&, int timerId, unsigned period) override { started.emplace_back(timerId, period); }
  void StopTimer(Dialog&, int timerId) override { stopped.push_back(timerId); }
  int ShowMessageBox(WindowHandle owner, const std::u16string& text, const std::u16string& caption,
                     unsigned flags) override {
    return Headless().ShowMessageBox(owner, text, caption, flags);
  }
  std::optional<PixelRect> WindowRect(WindowHandle window) const override { return Headless().WindowRect(window); }
  void MoveWindow(WindowHandle window, const PixelRect& rect) override { Headless().MoveWindow(window, rect); }
  PixelRect WorkArea() const override { return Headless().WorkArea(); }
  int ScreenDpi() const override { return Headless().ScreenDpi(); }
  std::optional<int> DeviceContextDpi(WindowHandle window) const override {
    return Headless().DeviceContextDpi(window);
  }

 private:
  // Every call not overridden with its own behaviour is forwarded to this one headless instance.
  static HeadlessBackend& Headless() { return HeadlessBackend::Instance(); }
};

// Installs a backend for its own lifetime and sets nullptr again on destruction. Declare it after
// the backend it points to so it is destroyed first. Copying is deleted so that only one object
// clears the setting.
class ScopedBackend {
 public:
  explicit ScopedBackend(DialogBackend& backend) { SetDialogBackend(&backend); }
  ~ScopedBackend() { SetDialogBackend(nullptr); }
  ScopedBackend(const ScopedBackend&) = delete;
  ScopedBackend& operator=(const ScopedBackend&) = delete;
};

TEST_F(DialogFrameworkTest, AWindowSystemRunsTheTimersTheDialogSetsUntilItIsDestroyed) {
  FramedBackend framed;
  const ScopedBackend installed(framed);
  ProbeDialog dialog;
  UiTest::RunWith<ProbeDialog>(dialog, [&](ProbeDialog& d) {
    // OnInitDialog's SetTimer has reached the window system, and nothing is stopped until
    // destruction. The list of stops is filled as the dialog is destroyed, and delivered timers
    // still reach OnTimer.
    EXPECT_EQ(framed.started, (std::vector<std::pair<int, unsigned>>{{7, 250u}}));
    EXPECT_TRUE(framed.stopped.empty());
    d.DeliverTimer(7);
  });
  EXPECT_EQ(framed.stopped, std::vector<int>{7});
  EXPECT_EQ(dialog.timers, std::vector<int>{7});
}

TEST_F(DialogFrameworkTest, CentringUsesTheSizeTheWindowSystemGaveTheWindow) {
  FramedBackend framed;
  const ScopedBackend installed(framed);
  const WindowHandle owner = Backend().AddWindow({100, 100, 1100, 900});
  ProbeDialog dialog;
  PixelRect placed;
  UiTest::RunWith<ProbeDialog>(
      dialog, [&](ProbeDialog& d) { placed = d.WindowRect(); }, owner);
  const PixelSize client = dialog.ClientSize();
  const int width = client.width + 2 * FramedBackend::kFrame;
  const int height = client.height + FramedBackend::kCaption + FramedBackend::kFrame;
  // Centres the framed size, not the client size, on the 1000 x 800 owner, halving with integer
  // division.
  EXPECT_EQ(placed, (PixelRect{100 + (1000 - width) / 2, 100 + (800 - height) / 2, 100 + (1000 - width) / 2 + width,
                               100 + (800 - height) / 2 + height}));
}

TEST_F(DialogFrameworkTest, DrawRequestsFromAWindowSystemReachOnlyOwnerDrawnControls) {
  ProbeDialog dialog;
  UiTest::RunWith<ProbeDialog>(dialog, [](ProbeDialog& d) {
    PixelCanvas canvas(8, 8);
    // For a control that is not owner-drawn, DeliverDrawItem returns false and leaves the canvas
    // untouched. For the canvas control it runs OnDrawItem on the caller's canvas.
    EXPECT_FALSE(d.DeliverDrawItem(DrawItem{kGoButton, canvas, {0, 0, 8, 8}}));
    EXPECT_EQ(canvas.FillCount(), 0);
    EXPECT_TRUE(d.DeliverDrawItem(DrawItem{kCanvas, canvas, {0, 0, 8, 8}}));
    EXPECT_EQ(canvas.At(1, 1), Colours::Black);
    EXPECT_EQ(canvas.At(7, 7), Colours::White);
  });
}

TEST(PixelCanvasTest, FillsHalfOpenRectanglesClippedToTheCanvas) {
  PixelCanvas canvas(4, 3);
  // On a 4 x 3 canvas this fill clips to (0, 0) and (1, 0), the next clips to (3, 2) alone, and
  // FillCount counts all three calls, the inverted one included.
  canvas.FillRect({-2, -2, 2, 1}, StockBrush::Black);
  canvas.FillRect({3, 2, 10, 10}, StockBrush::White);
  canvas.FillRect({2, 2, 1, 3}, StockBrush::Black);  // inverted: nothing
  EXPECT_EQ(canvas.At(0, 0), Colours::Black);
  EXPECT_EQ(canvas.At(1, 0), Colours::Black);
  EXPECT_EQ(canvas.At(2, 0), Colours::Unpainted);
  EXPECT_EQ(canvas.At(0, 1), Colours::Unpainted);
  EXPECT_EQ(canvas.At(3, 2), Colours::White);
  EXPECT_EQ(canvas.At(1, 2), Colours::Unpainted);
  EXPECT_EQ(canvas.FillCount(), 3);
}

}  // namespace

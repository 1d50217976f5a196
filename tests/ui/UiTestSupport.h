// Shared pieces of the dialog tests: a fixture that resets the headless backend around each
// test, and helpers that run a dialog with a driver.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "platform/ui/Dialog.h"
#include "platform/ui/HeadlessBackend.h"
#include "platform/ui/Module.h"

namespace UiTest {

class HeadlessFixture : public ::testing::Test {
 protected:
  void SetUp() override { Backend().Reset(); }
  void TearDown() override {
    Backend().Reset();
    Platform::Ui::FailNextDialogPreparations(0);
  }
  static Platform::Ui::HeadlessBackend& Backend() { return Platform::Ui::HeadlessBackend::Instance(); }
};

// Runs the dialog with `driver` acting as the user; the driver gets the dialog as its own type.
template <typename DialogType>
std::optional<int> RunWith(DialogType& dialog, const std::function<void(DialogType&)>& driver,
                           Platform::Ui::WindowHandle owner = 0) {
  Platform::Ui::ScopedDialogDriver scoped([&](Platform::Ui::Dialog& running) {
    ASSERT_EQ(&running, &dialog);
    driver(dialog);
  });
  return dialog.RunModal(owner);
}

}  // namespace UiTest

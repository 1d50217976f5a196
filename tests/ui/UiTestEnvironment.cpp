// The dialog framework's module state is set up once for the test program, as the library
// entry does when the extension is loaded.
#include <gtest/gtest.h>

#include "platform/ui/Module.h"

namespace {

class UiModuleEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { Platform::Ui::AttachModule(); }
  void TearDown() override { Platform::Ui::DetachModule(); }
};

[[maybe_unused]] const ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new UiModuleEnvironment);

}  // namespace

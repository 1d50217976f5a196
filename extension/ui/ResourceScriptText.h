// The text of Resources.rc as the dialog templates give it; shared by the generator and the
// test that keeps the checked-in script up to date.
#pragma once

#include <string>

#include "extension/ui/Resources.h"
#include "platform/ui/ResourceScript.h"

inline std::string ResourceScriptText() {
  return Platform::Ui::WriteResourceScript(Resource::AllTemplates(),
                                           "the dialog templates in extension/ui/Resources.cpp by qm_resource_script");
}

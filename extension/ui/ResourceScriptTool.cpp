// qm_resource_script: writes Resources.rc from the dialog templates. Run it after changing a
// template (cmake --build build --target update_resource_script) and commit the result; the
// Windows build compiles the checked-in script, and a ui test compares it with this output.
#include <fstream>
#include <iostream>

#include "extension/ui/ResourceScriptText.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "Usage: qm_resource_script OUTPUT.rc\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary);
  out << ResourceScriptText();
  out.close();
  if (!out) {
    std::cerr << "qm_resource_script: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}

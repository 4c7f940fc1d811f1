// The shell steps run on a GUI thread with the system libraries loaded at run time and COM
// initialised as a single-threaded apartment, as in the stub; the tests run there too.
#include <gtest/gtest.h>

#include "runtime/system_api.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  runtime::LoadSystemLibraries();
  if (runtime::SystemApi().CoInitialize(nullptr) < 0) return 2;
  int result = RUN_ALL_TESTS();
  runtime::SystemApi().CoUninitialize();
  return result;
}

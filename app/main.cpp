// The stub's program main: start-up settings, the window, the message loop.
#include <windows.h>

#include "runtime/system_api.h"
#include "toolkit/application.h"
#include "unitstubs/unitstubs.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before anything else can load a DLL: the DLL search goes to the system folder only.
  runtime::LoadSystemLibraries();
  const runtime::TSystemApi& api = runtime::SystemApi();
  // S_FALSE counts too: every successful CoInitialize is balanced.
  const bool comInitialized = api.CoInitialize && SUCCEEDED(api.CoInitialize(nullptr));
  try {
    toolkit::TApplication application;
    application.Initialize();
    unitstubs::StubForm = application.CreateForm<unitstubs::TStubForm>();
    application.Run();
    unitstubs::StubForm = nullptr;
  } catch (...) {
    // Only creating the window can throw here (every message is handled inside a guard); the
    // program then has nothing to show and ends like any other.
    unitstubs::StubForm = nullptr;
  }
  if (comInitialized) api.CoUninitialize();
  return 0;
}

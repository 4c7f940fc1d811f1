// The stub's program main: start-up settings, the window, the message loop.
#include <windows.h>

#include "runtime/com_initialization.h"
#include "runtime/system_api.h"
#include "toolkit/application.h"
#include "unitstubs/unitstubs.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before anything else can load a DLL: the DLL search goes to the system folder only.
  runtime::LoadSystemLibraries();
  runtime::TUniqueComInitialization com = runtime::InitializeCom();
  toolkit::TApplication application;
  try {
    application.Initialize();
    unitstubs::StubForm = application.CreateForm<unitstubs::TStubForm>();
  } catch (...) {
    // The window could not be made (toolkit::EWindowError), and without it there is nothing to
    // run: the error is reported like any other, and the program ends.
    toolkit::ReportExceptionInFlight(application);
    return 0;
  }
  // Every message is handled inside the toolkit's guard: nothing is thrown out of the loop.
  application.Run();
  unitstubs::StubForm = nullptr;
  return 0;
}

// The process entry of the stub, in place of mingw's start-up objects (linked with
// -nostartfiles).
//
// mingw's entry prepares what a C program may use: argv with wildcard expansion, stdio modes, an
// unhandled-exception filter that turns faults into signals, thread-local storage with its
// callbacks, the pseudo-relocation walk, the x87 precision, its own atexit table. The stub uses
// none of these (no arguments, no stdio, no signal handler, no thread_local, no floating point),
// and they cost about 5 KB with their imports. What it does need is done here: the C runtime
// learns that this is a GUI program (its fatal-error reports then go to a message box, as
// before), the static constructors run (their destructors are registered with atexit), and the
// program main's result becomes the exit code through exit(), which runs those destructors.
#include <windows.h>

#include <cstdlib>

extern "C" void __main();             // libmingw32: runs the static constructors
extern "C" void __set_app_type(int);  // msvcrt
constexpr int kGuiApplication = 2;    // _GUI_APP

// msvcrt exports atexit only as data (mingw's start-up objects bring the function), so the
// static constructors' registration of their destructors goes to msvcrt's _onexit table here,
// which exit() runs, as mingw's own atexit does for a program.
extern "C" int __cdecl atexit(void(__cdecl* function)()) {
  return _onexit(reinterpret_cast<_onexit_t>(function)) ? 0 : -1;
}

// The program main reads none of its parameters; it gets the instance, the whole command line
// and the default show state.
extern "C" [[noreturn]] __attribute__((used)) void StubStartup() {
  __set_app_type(kGuiApplication);
  __main();
  std::exit(wWinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineW(), SW_SHOWDEFAULT));
}

/* dll_probe NAME...: loads each named DLL with the ordinary search order (the program's folder
 * first). The planted-DLL test uses it to show that a planted DLL is noticed when it is loaded. */
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) LoadLibraryW(argv[i]);
  return 0;
}

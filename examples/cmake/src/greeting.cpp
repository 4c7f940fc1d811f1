#include "greeting.h"

#include <windows.h>

extern "C" int ReadGreeting(wchar_t* text, int capacity) {
  if (capacity <= 0) return -1;
  text[0] = L'\0';
  // data\greeting.txt in the folder of the program that loaded this DLL.
  wchar_t file[MAX_PATH + 32];
  DWORD length = GetModuleFileNameW(nullptr, file, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return -1;
  while (length > 0 && file[length - 1] != L'\\') --length;
  lstrcpyW(file + length, L"data\\greeting.txt");

  HANDLE handle = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  char bytes[4096];
  DWORD read = 0;
  BOOL ok = ReadFile(handle, bytes, sizeof bytes, &read, nullptr);
  CloseHandle(handle);
  if (!ok) return -1;
  int characters =
      MultiByteToWideChar(CP_UTF8, 0, bytes, static_cast<int>(read), text, capacity - 1);
  text[characters] = L'\0';
  return characters;
}

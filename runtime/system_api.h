// The system DLLs beyond kernel32 and user32, loaded at run time from the system folder only.
//
// A self-extracting file usually runs from a downloads folder, where anyone can have left a DLL
// with a system DLL's name. The stub therefore imports only kernel32 and user32 (and the C
// runtime) statically; LoadSystemLibraries first restricts the DLL search to the system folder
// and then loads ole32, comctl32 and shell32, so that neither they nor what they pull in can come
// from the program's folder.
#ifndef SFX_RUNTIME_SYSTEM_API_H_
#define SFX_RUNTIME_SYSTEM_API_H_

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>

namespace runtime {

struct TSystemApi {
  // ole32
  HRESULT(WINAPI* CoInitialize)(LPVOID reserved);
  void(WINAPI* CoUninitialize)();
  HRESULT(WINAPI* OleInitialize)(LPVOID reserved);
  void(WINAPI* OleUninitialize)();
  HRESULT(WINAPI* CoCreateInstance)(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid,
                                    LPVOID* object);
  // comctl32
  BOOL(WINAPI* InitCommonControlsEx)(const INITCOMMONCONTROLSEX* init);
  HRESULT(WINAPI* TaskDialogIndirect)(const TASKDIALOGCONFIG* config, int* button,
                                      int* radioButton, BOOL* verificationChecked);
  // shell32
  PIDLIST_ABSOLUTE(WINAPI* SHBrowseForFolderW)(LPBROWSEINFOW info);
  BOOL(WINAPI* SHGetPathFromIDListW)(PCIDLIST_ABSOLUTE idList, LPWSTR path);
  HRESULT(WINAPI* SHGetMalloc)(IMalloc** malloc);
  HRESULT(WINAPI* SHGetFolderPathW)(HWND owner, int csidl, HANDLE token, DWORD flags, LPWSTR path);
  HINSTANCE(WINAPI* ShellExecuteW)(HWND owner, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters,
                                   LPCWSTR directory, INT showCommand);
};

// Restricts the DLL search to the system folder (SetDefaultDllDirectories, looked up at run
// time, where the system has it) and loads the libraries above. Call once, first thing at
// start-up, before anything else can load a DLL. Idempotent. A library or function that cannot
// be found leaves its pointer null; callers treat a null pointer as the call failing.
void LoadSystemLibraries();

// The loaded functions. LoadSystemLibraries must have run.
const TSystemApi& SystemApi();

}  // namespace runtime

#endif  // SFX_RUNTIME_SYSTEM_API_H_

#include "shell/shortcuts.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <objidl.h>
#include <shlobj.h>

#include <thread>

#include "runtime/com_ptr.h"
#include "runtime/exceptions.h"
#include "runtime/file_system.h"
#include "runtime/os_error.h"
#include "runtime/utf.h"
#include "shell/shell_platform.h"
#include "tests/shell/support/shell_test_support.h"

namespace {

using runtime::FromWide;
using runtime::ToWide;
using shelltest::TRecordingWindow;
using shelltest::TTempDir;

// --- CreateShellLink and GetSpecialFolderPath on a stand-in COM object and shell. ---

// A shell link object that records what it is told and counts its references across both
// interfaces.
class TFakeShellLink : public IShellLinkW, public IPersistFile {
 public:
  LONG references = 0;
  bool hasShellLink = true;
  bool hasPersistFile = true;
  HRESULT setPathResult = S_OK;
  HRESULT saveResult = S_OK;
  std::vector<std::wstring> calls;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    *object = nullptr;
    if (IsEqualIID(iid, IID_IUnknown)) {
      *object = static_cast<IShellLinkW*>(this);
    } else if (IsEqualIID(iid, IID_IShellLinkW) && hasShellLink) {
      *object = static_cast<IShellLinkW*>(this);
    } else if (IsEqualIID(iid, IID_IPersistFile) && hasPersistFile) {
      *object = static_cast<IPersistFile*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }

  HRESULT STDMETHODCALLTYPE SetPath(LPCWSTR path) override {
    calls.push_back(L"SetPath:" + std::wstring(path));
    return setPathResult;
  }
  HRESULT STDMETHODCALLTYPE SetDescription(LPCWSTR text) override {
    calls.push_back(L"SetDescription:" + std::wstring(text));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetWorkingDirectory(LPCWSTR dir) override {
    calls.push_back(L"SetWorkingDirectory:" + std::wstring(dir));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Save(LPCOLESTR file, BOOL remember) override {
    calls.push_back(L"Save:" + std::wstring(file) + (remember ? L"|TRUE" : L"|FALSE"));
    return saveResult;
  }

  // Nothing else may be set on the link.
  HRESULT Other(const wchar_t* name) {
    calls.push_back(name);
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetPath(LPWSTR, int, WIN32_FIND_DATAW*, DWORD) override {
    return Other(L"GetPath");
  }
  HRESULT STDMETHODCALLTYPE GetIDList(PIDLIST_ABSOLUTE*) override { return Other(L"GetIDList"); }
  HRESULT STDMETHODCALLTYPE SetIDList(PCIDLIST_ABSOLUTE) override { return Other(L"SetIDList"); }
  HRESULT STDMETHODCALLTYPE GetDescription(LPWSTR, int) override {
    return Other(L"GetDescription");
  }
  HRESULT STDMETHODCALLTYPE GetWorkingDirectory(LPWSTR, int) override {
    return Other(L"GetWorkingDirectory");
  }
  HRESULT STDMETHODCALLTYPE GetArguments(LPWSTR, int) override { return Other(L"GetArguments"); }
  HRESULT STDMETHODCALLTYPE SetArguments(LPCWSTR) override { return Other(L"SetArguments"); }
  HRESULT STDMETHODCALLTYPE GetHotkey(WORD*) override { return Other(L"GetHotkey"); }
  HRESULT STDMETHODCALLTYPE SetHotkey(WORD) override { return Other(L"SetHotkey"); }
  HRESULT STDMETHODCALLTYPE GetShowCmd(int*) override { return Other(L"GetShowCmd"); }
  HRESULT STDMETHODCALLTYPE SetShowCmd(int) override { return Other(L"SetShowCmd"); }
  HRESULT STDMETHODCALLTYPE GetIconLocation(LPWSTR, int, int*) override {
    return Other(L"GetIconLocation");
  }
  HRESULT STDMETHODCALLTYPE SetIconLocation(LPCWSTR, int) override {
    return Other(L"SetIconLocation");
  }
  HRESULT STDMETHODCALLTYPE SetRelativePath(LPCWSTR, DWORD) override {
    return Other(L"SetRelativePath");
  }
  HRESULT STDMETHODCALLTYPE Resolve(HWND, DWORD) override { return Other(L"Resolve"); }
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID*) override { return Other(L"GetClassID"); }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return Other(L"IsDirty"); }
  HRESULT STDMETHODCALLTYPE Load(LPCOLESTR, DWORD) override { return Other(L"Load"); }
  HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR) override { return Other(L"SaveCompleted"); }
  HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR*) override { return Other(L"GetCurFile"); }
};

struct TFakeCom {
  HRESULT createResult = S_OK;
  TFakeShellLink object;
  int creations = 0;
  bool requestAsExpected = false;
};
TFakeCom* g_com = nullptr;

HRESULT WINAPI FakeCoCreateInstance(REFCLSID clsid, LPUNKNOWN outer, DWORD context, REFIID iid,
                                    LPVOID* object) {
  ++g_com->creations;
  g_com->requestAsExpected = IsEqualCLSID(clsid, CLSID_ShellLink) && outer == nullptr &&
                             context == (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER) &&
                             IsEqualIID(iid, IID_IUnknown);
  *object = nullptr;
  if (g_com->createResult < 0) return g_com->createResult;
  return g_com->object.QueryInterface(IID_IUnknown, object);
}

class CreateShellLinkFakeTest : public testing::Test {
 protected:
  CreateShellLinkFakeTest() {
    g_com = &com_;
    api_.CoCreateInstance = FakeCoCreateInstance;
  }
  ~CreateShellLinkFakeTest() override { g_com = nullptr; }

  bool Create() {
    return shell::CreateShellLink("C:\\Desk\\链接.lnk", "D:\\Apps\\bin/tool.exe", "工具", api_);
  }

  TFakeCom com_;
  runtime::TSystemApi api_{};
};

TEST_F(CreateShellLinkFakeTest, SetsTargetDescriptionDirectoryThenSaves) {
  EXPECT_TRUE(Create());
  EXPECT_EQ(com_.creations, 1);
  EXPECT_TRUE(com_.requestAsExpected);
  EXPECT_EQ(com_.object.calls,
            (std::vector<std::wstring>{L"SetPath:D:\\Apps\\bin/tool.exe", L"SetDescription:工具",
                                       L"SetWorkingDirectory:D:\\Apps\\bin/",
                                       L"Save:C:\\Desk\\链接.lnk|TRUE"}));
  EXPECT_EQ(com_.object.references, 0);
}

TEST_F(CreateShellLinkFakeTest, TellsWhetherTargetAndSaveSucceeded) {
  struct TCase {
    HRESULT setPath;
    HRESULT save;
    bool written;
  };
  const TCase cases[] = {{S_FALSE, S_OK, true},
                         {E_FAIL, S_OK, false},
                         {S_OK, HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), false},
                         {S_OK, STG_E_ACCESSDENIED, false}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.setPath);
    com_.object.calls.clear();
    com_.object.setPathResult = c.setPath;
    com_.object.saveResult = c.save;
    EXPECT_EQ(Create(), c.written);
    EXPECT_EQ(com_.object.calls.size(), 4u) << "every property set and the save tried";
    EXPECT_EQ(com_.object.references, 0);
  }
}

TEST_F(CreateShellLinkFakeTest, FailedCreationRaisesOleSysErrorWithTheSystemText) {
  com_.createResult = REGDB_E_CLASSNOTREG;
  try {
    Create();
    FAIL() << "no exception";
  } catch (const runtime::EOleSysError& e) {
    EXPECT_EQ(e.Message(), runtime::SystemErrorText(static_cast<uint32_t>(REGDB_E_CLASSNOTREG)));
    EXPECT_EQ(e.ErrorCode(), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(e.HelpContext(), 0);
  }
  EXPECT_TRUE(com_.object.calls.empty());
}

TEST_F(CreateShellLinkFakeTest, MissingInterfaceRaisesInvalidCastAndReleasesEverything) {
  struct TCase {
    bool hasShellLink;
    bool hasPersistFile;
    size_t callsBefore;
  };
  const TCase cases[] = {{false, true, 0}, {true, false, 3}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.hasShellLink ? "no IPersistFile" : "no IShellLinkW");
    com_.object.calls.clear();
    com_.object.hasShellLink = c.hasShellLink;
    com_.object.hasPersistFile = c.hasPersistFile;
    try {
      Create();
      FAIL() << "no exception";
    } catch (const runtime::EInvalidCast& e) {
      EXPECT_EQ(e.Message(), "Invalid type cast");
    }
    EXPECT_EQ(com_.object.calls.size(), c.callsBefore);
    EXPECT_EQ(com_.object.references, 0);
  }
}

struct TFakeFolders {
  HRESULT result = S_OK;
  std::wstring path;
  bool requestAsExpected = false;
  int csidl = -1;
};
TFakeFolders* g_folders = nullptr;

HRESULT WINAPI FakeGetFolderPath(HWND owner, int csidl, HANDLE token, DWORD flags, LPWSTR path) {
  g_folders->csidl = csidl;
  g_folders->requestAsExpected =
      owner == nullptr && token == nullptr && flags == SHGFP_TYPE_CURRENT;
  std::fill(path, path + MAX_PATH + 1, L'#');
  std::copy(g_folders->path.c_str(), g_folders->path.c_str() + g_folders->path.size() + 1, path);
  return g_folders->result;
}

TEST(GetSpecialFolderPathFakeTest, AppendsOneBackslashOnSuccessOnly) {
  struct TCase {
    HRESULT result;
    const wchar_t* path;
    const char* expected;
  };
  const TCase cases[] = {
      {S_OK, L"C:\\users\\me\\Desktop", "C:\\users\\me\\Desktop\\"},
      {S_OK, L"C:\\", "C:\\\\"},
      {S_OK, L"C:\\桌面", "C:\\\xE6\xA1\x8C\xE9\x9D\xA2\\"},
      {S_FALSE, L"C:\\missing", ""},
      {E_FAIL, L"C:\\x", ""},
  };
  TFakeFolders folders;
  g_folders = &folders;
  runtime::TSystemApi api{};
  api.SHGetFolderPathW = FakeGetFolderPath;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.expected);
    folders.result = c.result;
    folders.path = c.path;
    EXPECT_EQ(shell::GetSpecialFolderPath(CSIDL_PROGRAMS, api), c.expected);
    EXPECT_EQ(folders.csidl, CSIDL_PROGRAMS);
    EXPECT_TRUE(folders.requestAsExpected);
  }
  g_folders = nullptr;
}

// --- The real shell link object and special folders in the Wine prefix. ---

struct TLinkContents {
  bool loaded = false;
  std::string target;
  std::string description;
  std::string workingDirectory;
};

TLinkContents ReadLink(const std::string& linkFilePath) {
  TLinkContents contents;
  runtime::TComPtr<IShellLinkW> link;
  if (CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                       link.PutVoid()) != S_OK) {
    return contents;
  }
  runtime::TComPtr<IPersistFile> file;
  if (link->QueryInterface(IID_IPersistFile, file.PutVoid()) != S_OK) return contents;
  if (file->Load(ToWide(linkFilePath).c_str(), STGM_READ) != S_OK) return contents;
  contents.loaded = true;
  // The stored ANSI path loses characters outside the code page; the item list keeps them.
  PIDLIST_ABSOLUTE list = nullptr;
  if (link->GetIDList(&list) == S_OK && list) {
    wchar_t path[MAX_PATH + 1] = {};
    if (SHGetPathFromIDListW(list, path)) contents.target = FromWide(path);
    CoTaskMemFree(list);
  }
  wchar_t text[MAX_PATH + 1] = {};
  link->GetDescription(text, MAX_PATH);
  contents.description = FromWide(text);
  text[0] = 0;
  link->GetWorkingDirectory(text, MAX_PATH);
  contents.workingDirectory = FromWide(text);
  return contents;
}

TEST(SpecialFolderTest, DesktopAndProgramsAreFoldersInsideThePrefix) {
  struct TCase {
    int csidl;
    const char* ending;
  };
  const TCase cases[] = {{CSIDL_DESKTOP, "\\Desktop\\"},
                         {CSIDL_PROGRAMS, "\\Start Menu\\Programs\\"}};
  // Wine's own translation of a Windows path to the host's, to see where the folder really is.
  using TUnixName = char*(CDECL*)(LPCWSTR);
  auto unixName = reinterpret_cast<TUnixName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  char prefix[4096] = {};
  GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof prefix);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.ending);
    std::string path = shell::GetSpecialFolderPath(c.csidl);
    ASSERT_GE(path.size(), std::string(c.ending).size());
    EXPECT_EQ(path.substr(path.size() - std::string(c.ending).size()), c.ending);
    EXPECT_NE(path.substr(path.size() - 2), "\\\\");
    EXPECT_TRUE(runtime::SystemFileSystem().DirectoryExists(path));
    ASSERT_NE(unixName, nullptr) << "not running under Wine";
    ASSERT_NE(prefix[0], '\0') << "WINEPREFIX not set";
    char* host = unixName(ToWide(path).c_str());
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(std::string(host).rfind(prefix, 0), 0u) << host << " outside " << prefix;
    HeapFree(GetProcessHeap(), 0, host);
  }
}

TEST(CreateShellLinkTest, WritesALinkThatReadsBack) {
  TTempDir temp;
  shelltest::MakeDirectory(temp.Path() + "程序");
  std::string target = temp.Path() + "程序\\工具.exe";
  shelltest::WriteFileText(target, "MZ");
  std::string linkFile = temp.Path() + "我的工具.lnk";

  EXPECT_TRUE(shell::CreateShellLink(linkFile, target, "我的工具"));
  TLinkContents link = ReadLink(linkFile);
  ASSERT_TRUE(link.loaded);
  EXPECT_EQ(link.target, target);
  EXPECT_EQ(link.description, "我的工具");
  EXPECT_EQ(link.workingDirectory, temp.Path() + "程序\\");
}

TEST(CreateShellLinkTest, LinkOverAnExistingFileIsSavedAgain) {
  TTempDir temp;
  std::string linkFile = temp.Path() + "tool.lnk";
  shelltest::WriteFileText(linkFile, "not a link");
  std::string target = temp.Path() + "tool.exe";
  shelltest::WriteFileText(target, "MZ");
  EXPECT_TRUE(shell::CreateShellLink(linkFile, target, "tool"));
  EXPECT_EQ(ReadLink(linkFile).description, "tool");
}

TEST(CreateShellLinkTest, LinkIntoAMissingFolderIsReportedNotWritten) {
  TTempDir temp;
  std::string linkFile = temp.Path() + "no such group\\tool.lnk";
  EXPECT_FALSE(shell::CreateShellLink(linkFile, temp.Path() + "tool.exe", "tool"));
  EXPECT_FALSE(shelltest::PathExists(linkFile));
  EXPECT_FALSE(shelltest::PathExists(temp.Path() + "no such group"));
}

TEST(CreateShellLinkTest, WithoutComOnTheThreadRaisesOleSysError) {
  TTempDir temp;
  bool thrown = false;
  int32_t code = 0;
  std::string message;
  std::thread bare([&] {
    try {
      shell::CreateShellLink(temp.Path() + "x.lnk", temp.Path() + "x.exe", "x");
    } catch (const runtime::EOleSysError& e) {
      thrown = true;
      code = e.ErrorCode();
      message = e.Message();
    }
  });
  bare.join();
  ASSERT_TRUE(thrown);
  EXPECT_EQ(code, CO_E_NOTINITIALIZED);
  EXPECT_EQ(message, runtime::SystemErrorText(static_cast<uint32_t>(CO_E_NOTINITIALIZED)));
  EXPECT_FALSE(shelltest::PathExists(temp.Path() + "x.lnk"));
}

// The whole step on the real desktop and start menu of the prefix.
class CreateShortcutsSystemTest : public testing::Test {
 protected:
  void CreateShortcuts(const std::string& runTarget, const std::string& shortcutName) {
    payload::CreateShortcuts(window_, platform_, observer_, temp_.Path(), runTarget, shortcutName,
                             3);
  }

  CreateShortcutsSystemTest()
      : name_("sfxshell test " + std::to_string(GetCurrentProcessId())),
        desktop_(shell::GetSpecialFolderPath(CSIDL_DESKTOP)),
        programs_(shell::GetSpecialFolderPath(CSIDL_PROGRAMS)) {}
  ~CreateShortcutsSystemTest() override {
    shelltest::RemoveTree(desktop_ + name_ + ".lnk");
    shelltest::RemoveTree(programs_ + name_ + ".lnk");
  }

  TTempDir temp_;
  std::string name_;
  std::string desktop_;
  std::string programs_;
  TRecordingWindow window_;
  shell::TSystemShellPlatform platform_;
  shelltest::TQuietObserver observer_;
};

TEST_F(CreateShortcutsSystemTest, DesktopAndStartMenuLinksPointAtTheProgram) {
  shelltest::MakeDirectory(temp_.Path() + "bin");
  shelltest::WriteFileText(temp_.Path() + "bin\\tool.exe", "MZ");
  CreateShortcuts("bin\\tool.exe", name_);
  EXPECT_EQ(window_.lines,
            (std::vector<std::string>{"已创建桌面快捷方式", "已创建开始菜单快捷方式"}));
  for (const std::string& folder : {desktop_, programs_}) {
    SCOPED_TRACE(folder);
    TLinkContents link = ReadLink(folder + name_ + ".lnk");
    ASSERT_TRUE(link.loaded);
    EXPECT_EQ(link.target, temp_.Path() + "bin\\tool.exe");
    EXPECT_EQ(link.description, name_);
    EXPECT_EQ(link.workingDirectory, temp_.Path() + "bin\\");
  }
}

TEST_F(CreateShortcutsSystemTest, GroupFolderThatDoesNotExistGivesTheWarnings) {
  std::string shortcutName = "missing group " + name_ + "\\Tool";
  CreateShortcuts("tool.exe", shortcutName);
  EXPECT_EQ(window_.lines,
            (std::vector<std::string>{
                "警告：无法创建桌面快捷方式 " + desktop_ + shortcutName + ".lnk",
                "警告：无法创建开始菜单快捷方式 " + programs_ + shortcutName + ".lnk"}));
  EXPECT_FALSE(shelltest::PathExists(desktop_ + "missing group " + name_));
}

}  // namespace

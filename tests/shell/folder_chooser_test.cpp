#include "shell/folder_chooser.h"

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstring>
#include <thread>

#include "runtime/utf.h"
#include "tests/shell/support/shell_test_support.h"

namespace {

using shelltest::TRecordingWindow;
using shelltest::TTempDir;

// The shell's allocator as the chooser sees it: records what it frees, counts its references.
class TFakeMalloc : public IMalloc {
 public:
  LONG references = 0;
  std::vector<void*> freed;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  void* STDMETHODCALLTYPE Alloc(SIZE_T) override { return nullptr; }
  void* STDMETHODCALLTYPE Realloc(void*, SIZE_T) override { return nullptr; }
  void STDMETHODCALLTYPE Free(void* block) override { freed.push_back(block); }
  SIZE_T STDMETHODCALLTYPE GetSize(void*) override { return 0; }
  int STDMETHODCALLTYPE DidAlloc(void*) override { return -1; }
  void STDMETHODCALLTYPE HeapMinimize() override {}
};

// What the fake shell returns and what it was called with.
struct TFakeShell {
  PIDLIST_ABSOLUTE listToReturn = nullptr;
  BOOL pathFound = TRUE;
  std::wstring path;
  HRESULT mallocResult = S_OK;

  int browseCalls = 0;
  BROWSEINFOW info{};
  std::wstring titleSeen;
  std::vector<PCIDLIST_ABSOLUTE> pathRequests;
  TFakeMalloc allocator;
};

TFakeShell* g_shell = nullptr;

PIDLIST_ABSOLUTE WINAPI FakeBrowse(LPBROWSEINFOW info) {
  ++g_shell->browseCalls;
  g_shell->info = *info;
  if (info->lpszTitle) g_shell->titleSeen = info->lpszTitle;
  return g_shell->listToReturn;
}

BOOL WINAPI FakeGetPath(PCIDLIST_ABSOLUTE list, LPWSTR buffer) {
  g_shell->pathRequests.push_back(list);
  if (!g_shell->pathFound) return FALSE;
  // The caller promises MAX_PATH + 1 units: fill them all to catch a smaller buffer.
  std::fill(buffer, buffer + MAX_PATH + 1, L'#');
  std::memcpy(buffer, g_shell->path.c_str(), (g_shell->path.size() + 1) * sizeof(wchar_t));
  return TRUE;
}

HRESULT WINAPI FakeGetMalloc(IMalloc** allocator) {
  if (g_shell->mallocResult < 0) {
    *allocator = nullptr;
    return g_shell->mallocResult;
  }
  g_shell->allocator.AddRef();
  *allocator = &g_shell->allocator;
  return g_shell->mallocResult;
}

class FolderChooserFakeShellTest : public testing::Test {
 protected:
  FolderChooserFakeShellTest() {
    g_shell = &shell_;
    api_.SHBrowseForFolderW = FakeBrowse;
    api_.SHGetPathFromIDListW = FakeGetPath;
    api_.SHGetMalloc = FakeGetMalloc;
  }
  ~FolderChooserFakeShellTest() override { g_shell = nullptr; }

  TFakeShell shell_;
  runtime::TSystemApi api_{};
  BYTE listBytes_[4] = {};
  PIDLIST_ABSOLUTE list_ = reinterpret_cast<PIDLIST_ABSOLUTE>(listBytes_);
};

TEST_F(FolderChooserFakeShellTest, DescribesTheDialogByOwnerTitleAndFlagsAlone) {
  TRecordingWindow window(reinterpret_cast<HWND>(0x1234));
  shell_.listToReturn = list_;
  shell_.path = L"C:\\Apps";
  shell::ChooseTargetDir(window.Handle(), window, api_);

  ASSERT_EQ(shell_.browseCalls, 1);
  const BROWSEINFOW& info = shell_.info;
  EXPECT_EQ(info.hwndOwner, reinterpret_cast<HWND>(0x1234));
  EXPECT_EQ(info.pidlRoot, nullptr);
  EXPECT_EQ(info.pszDisplayName, nullptr);
  EXPECT_EQ(shell_.titleSeen, L"请选择自解压的目标目录:");
  EXPECT_EQ(info.ulFlags, 65u);
  EXPECT_EQ(info.lpfn, nullptr);
  EXPECT_EQ(info.lParam, 0);
  EXPECT_EQ(info.iImage, 0);
}

TEST_F(FolderChooserFakeShellTest, ResultDelimiterCancelLineAndFreeingTheList) {
  struct TCase {
    const char* name;
    bool listReturned;
    BOOL pathFound;
    const wchar_t* path;
    HRESULT mallocResult;
    const char* expected;
    bool expectFreed;
  };
  const TCase cases[] = {
      {"ordinary folder gets one backslash", true, TRUE, L"D:\\Apps", S_OK, "D:\\Apps\\", true},
      {"drive root keeps its one backslash", true, TRUE, L"C:\\", S_OK, "C:\\", true},
      {"trailing slash is kept", true, TRUE, L"D:\\Apps/", S_OK, "D:\\Apps/", true},
      {"non-ASCII path in UTF-8", true, TRUE, L"C:\\软件 目录", S_OK,
       "C:\\\xE8\xBD\xAF\xE4\xBB\xB6 \xE7\x9B\xAE\xE5\xBD\x95\\", true},
      {"cancelled", false, TRUE, L"", S_OK, "", false},
      {"no file-system path, list still freed", true, FALSE, L"", S_OK, "", true},
      {"empty path, nothing appended", true, TRUE, L"", S_OK, "", true},
      {"allocator unavailable leaves the list", true, TRUE, L"D:\\Apps", E_FAIL, "D:\\Apps\\",
       false},
      {"allocator S_FALSE still frees", true, TRUE, L"D:\\Apps", S_FALSE, "D:\\Apps\\", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    shell_ = TFakeShell{};
    shell_.listToReturn = c.listReturned ? list_ : nullptr;
    shell_.pathFound = c.pathFound;
    shell_.path = c.path;
    shell_.mallocResult = c.mallocResult;
    TRecordingWindow window;

    EXPECT_EQ(shell::ChooseTargetDir(window.Handle(), window, api_), c.expected);

    std::vector<std::string> expectedLines;
    if (std::string(c.expected).empty()) expectedLines.push_back("用户取消了解压。");
    EXPECT_EQ(window.lines, expectedLines);
    EXPECT_EQ(shell_.pathRequests.size(), c.listReturned ? 1u : 0u);
    std::vector<void*> expectedFreed;
    if (c.expectFreed) expectedFreed.push_back(list_);
    EXPECT_EQ(shell_.allocator.freed, expectedFreed);
    EXPECT_EQ(shell_.allocator.references, 0) << "allocator not released";
  }
}

// --- The real dialog under Wine, driven from a second thread as a user would. ---

constexpr int kTreeId = 14145;

BOOL CALLBACK MatchOwnBrowseDialog(HWND window, LPARAM found) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t className[32] = {};
  GetClassNameW(window, className, 32);
  if (process == GetCurrentProcessId() && std::wstring(className) == L"#32770" &&
      IsWindowVisible(window) && GetDlgItem(window, kTreeId)) {
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
  }
  return TRUE;
}

HWND FindOwnBrowseDialog(DWORD timeoutMs) {
  HWND found = nullptr;
  DWORD start = GetTickCount();
  while (!found && GetTickCount() - start < timeoutMs) {
    EnumWindows(MatchOwnBrowseDialog, reinterpret_cast<LPARAM>(&found));
    if (!found) Sleep(50);
  }
  return found;
}

std::wstring SelectedItemText(HWND dialog) {
  HWND tree = GetDlgItem(dialog, kTreeId);
  auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
  if (!item) return {};
  wchar_t text[MAX_PATH + 1] = {};
  TVITEMW tv{};
  tv.mask = TVIF_TEXT;
  tv.hItem = item;
  tv.pszText = text;
  tv.cchTextMax = MAX_PATH;
  SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
  return text;
}

struct TTextSearch {
  const std::wstring* text;
  bool found = false;
};

BOOL CALLBACK MatchChildText(HWND child, LPARAM data) {
  auto* search = reinterpret_cast<TTextSearch*>(data);
  wchar_t buffer[256] = {};
  GetWindowTextW(child, buffer, 256);
  if (*search->text == buffer) search->found = true;
  return !search->found;
}

bool HasChildWithText(HWND dialog, const std::wstring& text) {
  TTextSearch search{&text};
  EnumChildWindows(dialog, MatchChildText, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// What the user does in the dialog, and what the driver saw there.
struct TDriveResult {
  bool dialogFound = false;
  HWND owner = nullptr;
  bool titleShown = false;
  bool selected = false;
  std::string lastSelection;  // the tree's selected item as last seen
};

// Waits for the dialog; with a folder, selects it (resending until the tree shows it selected,
// since the first request is not always taken) and presses OK, else presses Cancel.
TDriveResult DriveDialog(const std::wstring& folder, const std::wstring& selectedTextPart) {
  TDriveResult result;
  HWND dialog = FindOwnBrowseDialog(30000);
  if (!dialog) return result;
  result.dialogFound = true;
  result.owner = GetWindow(dialog, GW_OWNER);
  result.titleShown = HasChildWithText(dialog, L"请选择自解压的目标目录:");
  int button = IDCANCEL;
  if (!folder.empty()) {
    for (int attempt = 0; attempt < 50 && !result.selected; ++attempt) {
      SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(folder.c_str()));
      Sleep(100);
      std::wstring selection = SelectedItemText(dialog);
      result.lastSelection = runtime::FromWide(selection);
      result.selected = selection.find(selectedTextPart) != std::wstring::npos;
    }
    // Without the selection, Cancel keeps the test from hanging in the dialog.
    if (result.selected) button = IDOK;
  }
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
  return result;
}

class FolderChooserDialogTest : public testing::Test {
 protected:
  FolderChooserDialogTest() {
    owner_ = CreateWindowExW(0, L"STATIC", L"sfx shell test owner", WS_OVERLAPPEDWINDOW, 0, 0, 200,
                             100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  }
  ~FolderChooserDialogTest() override { DestroyWindow(owner_); }

  // Runs the chooser on this thread while a second thread plays the user.
  std::string Choose(const std::wstring& folder, const std::wstring& selectedTextPart,
                     TRecordingWindow& window, TDriveResult& driven) {
    std::thread user([&] { driven = DriveDialog(folder, selectedTextPart); });
    std::string result = shell::ChooseTargetDir(window.Handle(), window);
    user.join();
    return result;
  }

  HWND owner_;
};

TEST_F(FolderChooserDialogTest, CancelGivesTheCancelLineAndNoPath) {
  ASSERT_NE(owner_, nullptr);
  TRecordingWindow window(owner_);
  TDriveResult driven;
  EXPECT_EQ(Choose(L"", L"", window, driven), "");
  ASSERT_TRUE(driven.dialogFound);
  EXPECT_EQ(driven.owner, owner_);
  EXPECT_TRUE(driven.titleShown);
  EXPECT_EQ(window.lines, std::vector<std::string>{"用户取消了解压。"});
}

TEST_F(FolderChooserDialogTest, ChosenFolderGetsOneBackslash) {
  // Directly on C:: with the folder inside the temporary folder, where parallel tests keep adding
  // and removing folders, the dialog at times never took the selection and stayed on Desktop.
  TTempDir temp("C:\\");
  std::string folder = temp.Path() + "pick 目录";
  shelltest::MakeDirectory(folder);
  TRecordingWindow window(owner_);
  TDriveResult driven;
  std::string chosen = Choose(runtime::ToWide(folder), L"pick 目录", window, driven);
  ASSERT_TRUE(driven.dialogFound);
  ASSERT_TRUE(driven.selected) << driven.lastSelection;
  EXPECT_EQ(chosen, folder + "\\");
  EXPECT_TRUE(window.lines.empty());
}

TEST_F(FolderChooserDialogTest, DriveRootKeepsItsSingleBackslash) {
  TRecordingWindow window(owner_);
  TDriveResult driven;
  std::string chosen = Choose(L"C:\\", L"C:", window, driven);
  ASSERT_TRUE(driven.dialogFound);
  ASSERT_TRUE(driven.selected);
  EXPECT_EQ(chosen, "C:\\");
  EXPECT_TRUE(window.lines.empty());
}

}  // namespace

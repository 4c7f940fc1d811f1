// What the shell-step tests need besides the run itself: the prefix's desktop and start-menu
// folders, shortcut files read back through the shell's own link object, and the recorder
// program that the stub extracts and starts.
#ifndef SFX_TESTS_E2E_SHELL_SUPPORT_H_
#define SFX_TESTS_E2E_SHELL_SUPPORT_H_

#include <windows.h>

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {

inline constexpr const char* kDesktopLine = "已创建桌面快捷方式";
inline constexpr const char* kStartMenuLine = "已创建开始菜单快捷方式";
inline constexpr const char* kDesktopWarning = "警告：无法创建桌面快捷方式 ";
inline constexpr const char* kStartMenuWarning = "警告：无法创建开始菜单快捷方式 ";
inline constexpr const char* kRunning = "正在运行: ";
inline constexpr const char* kProgramMissing = "警告：找不到要运行的程序 ";
inline constexpr const char* kProgramNotStarted = "警告：无法运行程序 ";

// A special folder of the current user with one "\" appended; "" when the shell has none.
inline std::wstring SpecialFolder(int csidl) {
  wchar_t path[MAX_PATH + 1] = {};
  if (SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK) return L"";
  return std::wstring(path) + L"\\";
}

// A shortcut file as the shell reads it back. The target comes through the item list: under a
// C locale the link keeps only an ANSI copy of the path text, which GetPath would hand back.
struct TLinkInfo {
  std::string target;
  std::string description;
  std::string workingDir;
};

template <typename T>
class TComRef {
 public:
  TComRef() = default;
  TComRef(const TComRef&) = delete;
  TComRef& operator=(const TComRef&) = delete;
  ~TComRef() {
    if (p_) p_->Release();
  }
  T* operator->() const { return p_; }
  void** Put() { return reinterpret_cast<void**>(&p_); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// nullopt when there is no such file or the shell cannot load it.
inline std::optional<TLinkInfo> ReadLink(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  TComRef<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              link.Put()))) {
    ADD_FAILURE() << "no shell link object in the test process";
    return std::nullopt;
  }
  TComRef<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, file.Put())) ||
      FAILED(file->Load(path.c_str(), STGM_READ))) {
    return std::nullopt;
  }
  TLinkInfo info;
  PIDLIST_ABSOLUTE items = nullptr;
  if (SUCCEEDED(link->GetIDList(&items)) && items) {
    wchar_t target[MAX_PATH + 1] = {};
    if (SHGetPathFromIDListW(items, target)) info.target = runtime::FromWide(target);
    CoTaskMemFree(items);
  }
  wchar_t text[INFOTIPSIZE + 1] = {};
  if (SUCCEEDED(link->GetDescription(text, INFOTIPSIZE)))
    info.description = runtime::FromWide(text);
  wchar_t directory[MAX_PATH + 1] = {};
  if (SUCCEEDED(link->GetWorkingDirectory(directory, MAX_PATH))) {
    info.workingDir = runtime::FromWide(directory);
  }
  return info;
}

inline bool ExistsOnDisk(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The recorder program's bytes, to pack into a payload.
inline const TBytes& RecorderBytes() {
  static const TBytes bytes = [] {
    std::ifstream in(std::filesystem::path(windriver::FromHostPath(SFX_RECORDER_EXE)),
                     std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

// What the recorder at programPath wrote about its start.
struct TRecord {
  std::string cwd;
  std::string commandLine;
  std::vector<std::string> args;
};

inline std::optional<TRecord> WaitForRecord(const std::wstring& programPath, int timeoutMs) {
  std::filesystem::path path(programPath + L".record");
  for (int waited = 0; !std::filesystem::exists(path); waited += 50) {
    if (waited >= timeoutMs) return std::nullopt;
    Sleep(50);
  }
  std::ifstream in(path, std::ios::binary);
  TRecord record;
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("cwd=", 0) == 0) record.cwd = line.substr(4);
    if (line.rfind("cmdline=", 0) == 0) record.commandLine = line.substr(8);
    if (line.rfind("arg=", 0) == 0) record.args.push_back(line.substr(4));
  }
  return record;
}

// Replaces every "{tag}" in text by tag.
inline std::string WithTag(std::string text, const std::string& tag) {
  for (size_t at = text.find("{tag}"); at != std::string::npos; at = text.find("{tag}", at)) {
    text.replace(at, 5, tag);
    at += tag.size();
  }
  return text;
}

// A test that leaves shortcut files in the prefix-wide desktop and start menu. Tests run in
// parallel in one prefix, so every name there carries Tag(); the links and folders a test names
// through Desktop()/Programs() are removed afterwards.
class TShellStepsTest : public TE2ETest {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    TE2ETest::SetUp();
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    comInitialised_ = true;
    tag_ = "e2e" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
    desktop_ = SpecialFolder(CSIDL_DESKTOP);
    programs_ = SpecialFolder(CSIDL_PROGRAMS);
    ASSERT_FALSE(desktop_.empty());
    ASSERT_FALSE(programs_.empty());
  }

  void TearDown() override {
    TE2ETest::TearDown();
    for (const std::wstring& path : cleanup_) DeleteFileW(path.c_str());
    // Folders last, innermost first.
    for (auto it = cleanupDirs_.rbegin(); it != cleanupDirs_.rend(); ++it) {
      RemoveDirectoryW(it->c_str());
    }
    if (comInitialised_) CoUninitialize();
  }

  const std::string& Tag() const { return tag_; }
  std::string Tagged(const std::string& text) const { return WithTag(text, tag_); }

  // The path of a shortcut file named linkName + ".lnk" in the desktop or the start menu; removed
  // before the test goes on (a leftover of an earlier run would pass for a new one) and after it.
  std::wstring DesktopLink(const std::string& linkName) { return Link(desktop_, linkName); }
  std::wstring ProgramsLink(const std::string& linkName) { return Link(programs_, linkName); }
  std::wstring Link(const std::wstring& folder, const std::string& linkName) {
    std::wstring path = folder + runtime::ToWide(linkName) + L".lnk";
    DeleteFileW(path.c_str());
    cleanup_.push_back(path);
    return path;
  }
  // A folder inside the desktop or start menu, created now, removed after the test.
  std::wstring MakeShellSubfolder(const std::wstring& folder, const std::string& name) {
    std::wstring path = folder + runtime::ToWide(name);
    CreateDirectoryW(path.c_str(), nullptr);
    cleanupDirs_.push_back(path);
    return path;
  }
  const std::wstring& Desktop() const { return desktop_; }
  const std::wstring& Programs() const { return programs_; }

  // TargetDir of a run into Out(), and a path below it as the stub writes it.
  std::string Target() const { return OutUtf8() + "\\"; }
  std::wstring OutPath(const std::string& relativeUtf8) const {
    return Out() + L"\\" + runtime::ToWide(relativeUtf8);
  }

  // Waits for the end of the run started last. With expectBox, the completion box must come and
  // is dismissed; without, none may come and the window closes itself on its timer after the
  // last line. Exit code 0 either way.
  void FinishRun(bool expectBox) {
    if (expectBox) {
      windriver::TDialogInfo box = ExpectDialog();
      ASSERT_TRUE(box.hwnd);
      EXPECT_EQ(box.content, kFinishedBox);
      Driver().PressButton(box.hwnd, 1);
    }
    ASSERT_TRUE(Driver().WaitForExit(kTimeoutMs))
        << "log: " << ::testing::PrintToString(Driver().LogLines());
    EXPECT_EQ(Driver().ExitCode(), 0u);
    EXPECT_EQ(Driver().SeenDialogs().size(), expectBox ? 1u : 0u);
    if (!expectBox) {
      // The driver sees the last line only at its next look, which under a full load comes some
      // hundred milliseconds late: the bound tells the timer's second from a close at once.
      ASSERT_TRUE(Driver().MsFromLastLogLineToGone());
      EXPECT_GE(*Driver().MsFromLastLogLineToGone(), 300) << "the window closes on the timer";
    }
  }

 private:
  std::string tag_;
  std::wstring desktop_;
  std::wstring programs_;
  std::vector<std::wstring> cleanup_;
  std::vector<std::wstring> cleanupDirs_;
  bool comInitialised_ = false;
};

}  // namespace e2e

#endif  // SFX_TESTS_E2E_SHELL_SUPPORT_H_

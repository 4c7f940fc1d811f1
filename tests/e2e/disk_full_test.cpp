// A target file on a full disk. The full disk is /dev/full on the host: a file name inside the
// prefix linked to it opens as usual and refuses the first write with ERROR_DISK_FULL.
#include <filesystem>
#include <functional>
#include <string>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

// The host's path of a path in the prefix, as Wine maps it; empty when there is none.
std::wstring HostPath(const std::wstring& path) {
  using TGetUnixFileName = char*(CDECL*)(const wchar_t*);
  auto getUnixFileName = reinterpret_cast<TGetUnixFileName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!getUnixFileName) return L"";
  char* unixPath = getUnixFileName(path.c_str());
  if (!unixPath) return L"";
  int length = MultiByteToWideChar(CP_UTF8, 0, unixPath, -1, nullptr, 0);
  std::wstring wide(length > 0 ? length - 1 : 0, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, unixPath, -1, wide.data(), length);
  HeapFree(GetProcessHeap(), 0, unixPath);
  return wide;
}

// Runs a host program (Wine starts a Unix executable like any other) and waits until ready()
// holds; Wine gives no exit code for such a process, so its effect is what counts.
bool RunOnHost(const std::wstring& program, const std::wstring& args,
               const std::function<bool()>& ready) {
  std::wstring commandLine = L"\"" + program + L"\" " + args;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  std::wstring image = windriver::FromHostPath(runtime::FromWide(program));
  if (!CreateProcessW(image.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  for (int waited = 0; waited < 10000; waited += 20) {
    if (ready()) return true;
    Sleep(20);
  }
  return false;
}

// Whether the folder lists path. GetFileAttributesW fails on a name for a device.
bool Exists(const std::wstring& path) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  return true;
}

class DiskFullTest : public TE2ETest {
 protected:
  void TearDown() override {
    // Wine cannot delete a link to a device; the fixture's clean-up would stop at it.
    if (!full_.empty()) {
      EXPECT_TRUE(RunOnHost(L"/bin/rm", L"-f \"" + HostPath(full_) + L"\"",
                            [&] { return !Exists(full_); }));
    }
    TE2ETest::TearDown();
  }

  // Makes path a name for the host's /dev/full.
  void LinkToFullDevice(const std::wstring& path) {
    if (!windriver::RunningUnderWine()) GTEST_SKIP() << "the full device is the Wine host's";
    std::wstring host = HostPath(path);
    ASSERT_FALSE(host.empty());
    full_ = path;
    ASSERT_TRUE(
        RunOnHost(L"/bin/ln", L"-s /dev/full \"" + host + L"\"", [&] { return Exists(path); }))
        << "could not link " << runtime::FromWide(host) << " to /dev/full";
  }

  std::wstring full_;
};

TEST_F(DiskFullTest, FailedWriteIsAStreamWriteErrorAndEarlierFilesStay) {
  std::filesystem::create_directories(Out());
  LinkToFullDevice(Out() + L"\\c.bin");
  if (IsSkipped() || HasFatalFailure()) return;
  const TBytes a = testsupport::ToBytes("first file\r\n");
  const TBytes b = PseudoRandomBytes(70000, 4);
  TLayoutBuilder payload;
  payload.Metadata("", 0, "", runtime::FromWide(Out()))
      .Entry("a.txt", a)
      .Entry("b.bin", b, 1)
      .Entry("c.bin", PseudoRandomBytes(30000, 5))
      .Entry("d.txt", "never");
  Start(WriteSfx(payload.Build(StubBytes())));

  windriver::TDialogInfo dialog = ExpectDialog();
  ASSERT_TRUE(dialog.hwnd);
  EXPECT_EQ(dialog.content, ErrorDialogContent("Stream write error."));
  EXPECT_TRUE(dialog.hasIcon);
  Lines log = RunHeader();
  log.insert(log.end(), {"已解压: a.txt", "已解压: b.bin"});
  EXPECT_EQ(Driver().LogLines(), log);
  EXPECT_EQ(ReadOut("a.txt"), a);
  EXPECT_EQ(ReadOut("b.bin"), b);
  EXPECT_FALSE(Exists(Out() + L"\\d.txt"));

  ASSERT_TRUE(dialog.Button(1));
  Driver().PressButton(dialog.hwnd, 1);
  ExpectStoppedWindow(log);
  CloseAndExpectExitZero();
}

}  // namespace
}  // namespace e2e

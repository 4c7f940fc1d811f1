#include "shell/launch.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <shellapi.h>

#include "payload/shell_steps.h"
#include "runtime/utf.h"
#include "shell/shell_platform.h"
#include "tests/shell/support/shell_test_support.h"

namespace {

using runtime::FromWide;
using runtime::ToWide;
using shelltest::TRecordingWindow;
using shelltest::TTempDir;

// --- ShellOpen with ShellExecuteW replaced: what is handed to the shell. ---

struct TFakeShellExecute {
  INT_PTR result = 42;
  int calls = 0;
  bool ownerNull = false;
  bool parametersNull = false;
  std::wstring operation;
  std::wstring file;
  std::wstring directory;
  INT show = -1;
};
TFakeShellExecute* g_execute = nullptr;

HINSTANCE WINAPI FakeShellExecute(HWND owner, LPCWSTR operation, LPCWSTR file, LPCWSTR parameters,
                                  LPCWSTR directory, INT show) {
  TFakeShellExecute& e = *g_execute;
  ++e.calls;
  e.ownerNull = owner == nullptr;
  e.parametersNull = parameters == nullptr;
  e.operation = operation ? operation : L"(null)";
  e.file = file ? file : L"(null)";
  e.directory = directory ? directory : L"(null)";
  e.show = show;
  return reinterpret_cast<HINSTANCE>(e.result);
}

class ShellOpenFakeTest : public testing::Test {
 protected:
  ShellOpenFakeTest() {
    g_execute = &execute_;
    api_.ShellExecuteW = FakeShellExecute;
  }
  ~ShellOpenFakeTest() override { g_execute = nullptr; }

  TFakeShellExecute execute_;
  runtime::TSystemApi api_{};
};

TEST_F(ShellOpenFakeTest, OpensTheFileWithItsWorkingDirectoryAndNoParameters) {
  EXPECT_TRUE(shell::ShellOpen("D:\\程序 目录\\my tool.exe", "D:\\程序 目录\\", api_));
  ASSERT_EQ(execute_.calls, 1);
  EXPECT_TRUE(execute_.ownerNull);
  EXPECT_EQ(execute_.operation, L"open");
  EXPECT_EQ(execute_.file, L"D:\\程序 目录\\my tool.exe");
  EXPECT_TRUE(execute_.parametersNull);
  EXPECT_EQ(execute_.directory, L"D:\\程序 目录\\");
  EXPECT_EQ(execute_.show, SW_SHOWNORMAL);
}

TEST_F(ShellOpenFakeTest, ResultsUpTo32AndAMissingFunctionAreFailures) {
  struct TCase {
    INT_PTR result;
    bool opened;
  };
  const TCase cases[] = {{0, false}, {SE_ERR_NOASSOC, false}, {32, false}, {33, true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.result);
    execute_.result = c.result;
    EXPECT_EQ(shell::ShellOpen("x.exe", "D:\\", api_), c.opened);
  }
  api_.ShellExecuteW = nullptr;
  EXPECT_FALSE(shell::ShellOpen("x.exe", "D:\\", api_));
}

// --- The real shell under Wine, starting the recorder program. ---

struct TRecord {
  std::string workingDirectory;
  std::vector<std::wstring> arguments;  // the command line split as the C runtime would
};

// Waits for the recorder at programPath to have written its record beside itself.
bool ReadRecord(const std::string& programPath, TRecord& record) {
  std::string recordPath = programPath + ".txt";
  if (!shelltest::WaitForFile(recordPath, 20000)) return false;
  std::string text = shelltest::ReadFileText(recordPath);
  size_t end = text.find('\n');
  if (end == std::string::npos) return false;
  record.workingDirectory = text.substr(0, end);
  std::string commandLine = text.substr(end + 1);
  if (!commandLine.empty() && commandLine.back() == '\n') commandLine.pop_back();
  int count = 0;
  LPWSTR* split = CommandLineToArgvW(ToWide(commandLine).c_str(), &count);
  for (int i = 0; split && i < count; ++i) record.arguments.push_back(split[i]);
  LocalFree(split);
  return true;
}

class LaunchSystemTest : public testing::Test {
 protected:
  void Launch(const std::string& runTarget) {
    payload::LaunchRunTarget(window_, platform_, observer_, temp_.Path(), runTarget);
  }

  // Puts a copy of the recorder at targetDir + relativePath.
  std::string PlaceRecorder(const std::string& relativePath) {
    std::string path = temp_.Path() + relativePath;
    size_t slash = relativePath.find_last_of('\\');
    if (slash != std::string::npos) {
      shelltest::MakeDirectory(temp_.Path() + relativePath.substr(0, slash));
    }
    EXPECT_TRUE(CopyFileW(ToWide(shelltest::TestProgramDir() + "shell_recorder.exe").c_str(),
                          ToWide(path).c_str(), FALSE));
    return path;
  }

  TTempDir temp_;
  TRecordingWindow window_;
  shell::TSystemShellPlatform platform_;
  shelltest::TQuietObserver observer_;
};

TEST_F(LaunchSystemTest, StartsTheProgramInTargetDirWithoutArguments) {
  struct TCase {
    const char* runTarget;
  };
  const TCase cases[] = {{"bin\\rec.exe"}, {"my programs\\my 记录 app.exe"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.runTarget);
    window_.lines.clear();
    std::string program = PlaceRecorder(c.runTarget);
    Launch(c.runTarget);
    EXPECT_EQ(window_.lines, std::vector<std::string>{"正在运行: " + program});

    TRecord record;
    ASSERT_TRUE(ReadRecord(program, record));
    std::string expectedDir = temp_.Path().substr(0, temp_.Path().size() - 1);
    EXPECT_EQ(CompareStringOrdinal(ToWide(record.workingDirectory).c_str(), -1,
                                   ToWide(expectedDir).c_str(), -1, TRUE),
              CSTR_EQUAL)
        << record.workingDirectory;
    ASSERT_EQ(record.arguments.size(), 1u) << "no arguments are passed";
    EXPECT_EQ(
        CompareStringOrdinal(record.arguments[0].c_str(), -1, ToWide(program).c_str(), -1, TRUE),
        CSTR_EQUAL)
        << FromWide(record.arguments[0]);
  }
}

TEST_F(LaunchSystemTest, MissingProgramOrFolderInItsPlaceStartsNothing) {
  shelltest::MakeDirectory(temp_.Path() + "tool.exe");
  for (const char* runTarget : {"absent.exe", "tool.exe"}) {
    SCOPED_TRACE(runTarget);
    window_.lines.clear();
    Launch(runTarget);
    EXPECT_EQ(window_.lines,
              std::vector<std::string>{"警告：找不到要运行的程序 " + temp_.Path() + runTarget});
  }
}

TEST_F(LaunchSystemTest, FileWithoutAnAssociatedProgramGivesTheNotStartedWarning) {
  const std::string path = temp_.Path() + "data.sfxnoassoc";
  shelltest::WriteFileText(path, "data");
  Launch("data.sfxnoassoc");
  EXPECT_EQ(window_.lines,
            (std::vector<std::string>{"正在运行: " + path, "警告：无法运行程序 " + path}));
}

// A document is opened with the program the shell associates with its type.
TEST_F(LaunchSystemTest, DocumentIsOpenedWithItsAssociatedProgram) {
  std::string program = PlaceRecorder("viewer\\view.exe");
  const wchar_t* kExtensionKey = L"Software\\Classes\\.sfxshelltest";
  const wchar_t* kTypeKey = L"Software\\Classes\\sfxshelltest.document";
  std::wstring command = L"\"" + ToWide(program) + L"\" \"%1\"";
  auto setDefault = [](const std::wstring& key, const std::wstring& value) {
    return RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, REG_SZ, value.c_str(),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  };
  ASSERT_EQ(setDefault(kExtensionKey, L"sfxshelltest.document"), ERROR_SUCCESS);
  ASSERT_EQ(setDefault(std::wstring(kTypeKey) + L"\\shell\\open\\command", command), ERROR_SUCCESS);

  const std::string document = temp_.Path() + "readme.sfxshelltest";
  shelltest::WriteFileText(document, "text");
  Launch("readme.sfxshelltest");
  TRecord record;
  bool recorded = ReadRecord(program, record);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kExtensionKey);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kTypeKey);

  EXPECT_EQ(window_.lines, std::vector<std::string>{"正在运行: " + document});
  ASSERT_TRUE(recorded);
  ASSERT_EQ(record.arguments.size(), 2u);
  EXPECT_EQ(
      CompareStringOrdinal(record.arguments[1].c_str(), -1, ToWide(document).c_str(), -1, TRUE),
      CSTR_EQUAL)
      << FromWide(record.arguments[1]);
}

}  // namespace

#include "payload/extraction_run.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "payload/payload_format.h"
#include "runtime/exceptions.h"
#include "runtime/file_stream.h"
#include "runtime/file_system.h"
#include "runtime/os_error.h"
#include "runtime/utf.h"
#include "tests/runtime/temp_folder.h"
#include "tests/support/layout_builder.h"
#include "tests/support/log_lines.h"

namespace {

using testsupport::CompletionLine;
using testsupport::TBytes;
using testsupport::TLayoutBuilder;
using TEvents = std::vector<std::string>;

const TBytes kStub = testsupport::ToBytes("MZ\x90 a stand-in for the stub program");

// Records every call of the run in order.
class TRecordingHost : public payload::TRunHost {
 public:
  void AppendLogLine(const std::string& line) override { events.push_back("log " + line); }
  void ShowMessageBox(const std::string& message) override { events.push_back("box " + message); }
  void RaiseWindow() override { events.push_back("raise"); }
  void RedrawNow() override { events.push_back("redraw"); }
  void PumpPendingMessages() override { events.push_back("pump"); }
  std::string ChooseTargetDir() override {
    events.push_back("choose");
    return chosenDir;
  }
  void CreateShortcuts(const std::string& targetDir, const std::string& runTarget,
                       const std::string& shortcutName, int32_t options) override {
    events.push_back("shortcuts " + targetDir + "|" + runTarget + "|" + shortcutName + "|" +
                     std::to_string(options));
  }
  void LaunchRunTarget(const std::string& targetDir, const std::string& runTarget) override {
    events.push_back("launch " + targetDir + "|" + runTarget);
  }

  TEvents events;
  std::string chosenDir;
};

std::string ReadFileBytes(const std::string& path) {
  runtime::TFileStream s(path, runtime::TFileMode::kOpenRead);
  std::string out(static_cast<size_t>(s.Size()), '\0');
  if (!out.empty()) s.ReadBuffer(out.data(), out.size());
  return out;
}

void WriteFileBytes(const std::string& path, const TBytes& bytes) {
  runtime::TFileStream(path, runtime::TFileMode::kCreate).WriteBuffer(bytes.data(), bytes.size());
}

// The names in a folder, sorted (a temporary file of a failed entry would be among them).
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(runtime::ToWide(dir))) {
    names.push_back(runtime::FromWide(entry.path().filename().wstring()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// True when nobody holds the file open any more (it can be opened unshared).
bool IsClosed(const std::string& path) {
  HANDLE h = CreateFileW(runtime::ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

class ExtractionRunTest : public ::testing::Test {
 protected:
  ExtractionRunTest() : dir_(::testing::UnitTest::GetInstance()->current_test_info()->name()) {}

  // The metadata block with the test's own target folder.
  TLayoutBuilder& Payload(int32_t options = 0, const std::string& runTarget = "app.exe",
                          const std::string& targetDir = "") {
    builder_.Metadata(runTarget, options, "App", targetDir.empty() ? Target() : targetDir);
    return builder_;
  }
  std::string Target() const { return dir_ / "目标"; }
  std::string Out(const std::string& name) const { return Target() + "\\" + name; }

  // Writes the self-extracting file and runs the extraction on it; returns the exception's
  // "<class>: <message>", or "" for a normal end.
  std::string Run(const TBytes& file) {
    exe_ = dir_ / "setup.exe";
    WriteFileBytes(exe_, file);
    try {
      payload::RunExtractionFromFile(host_, exe_, runtime::SystemFileSystem());
    } catch (const runtime::Exception& e) {
      EXPECT_TRUE(IsClosed(exe_)) << "the executable stream stays open after the exception";
      return std::string(e.ClassName()) + ": " + e.Message();
    }
    EXPECT_TRUE(IsClosed(exe_));
    return "";
  }
  std::string Run() { return Run(builder_.Build(kStub)); }

  // The events up to the first extracted file: what every run that gets there logs first.
  TEvents Opening() const {
    return {"raise", "redraw", "log 正在准备解压...", "log 开始解压文件到: " + Target() + "\\"};
  }
  static TEvents Extracted(std::initializer_list<std::string> names) {
    TEvents out;
    for (const auto& n : names) {
      out.push_back("log 已解压: " + n);
      out.push_back("pump");
    }
    return out;
  }
  static TEvents Join(std::initializer_list<TEvents> parts) {
    TEvents out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  }

  testsupport::TTempFolder dir_;
  TLayoutBuilder builder_;
  TRecordingHost host_;
  std::string exe_;
};

TEST_F(ExtractionRunTest, MainPathLogsEveryStepAndWritesExactFiles) {
  TBytes big(70000);
  std::mt19937 rng(1);
  for (auto& b : big) b = static_cast<uint8_t>(rng());
  Payload(0).Entry("readme.txt", "hello").Entry("子目录/深/数据.bin", big).Entry("empty.txt", "");
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(host_.events, Join({Opening(),
                                Extracted({"readme.txt", "子目录\\深\\数据.bin", "empty.txt"}),
                                {"log " + CompletionLine(3), "box 自解压完成！"}}));
  EXPECT_EQ(ReadFileBytes(Out("readme.txt")), "hello");
  EXPECT_EQ(ReadFileBytes(Out("子目录\\深\\数据.bin")), std::string(big.begin(), big.end()));
  EXPECT_EQ(ReadFileBytes(Out("empty.txt")), "");
}

TEST_F(ExtractionRunTest, InvalidFileAndMissingMetadataShowABoxOnly) {
  TLayoutBuilder noMeta;
  noMeta.Raw("ATEM").Entry("a", "1");
  const struct {
    const char* name;
    TBytes file;
    const char* box;
  } cases[] = {
      {"stub alone", kStub, "box 错误：这不是一个有效的自解压文件！"},
      {"empty file", {}, "box 错误：这不是一个有效的自解压文件！"},
      {"no META", noMeta.Build(kStub), "box 错误：找不到配置元数据！"},
      {"offset beyond the end", noMeta.Build(kStub, 1 << 20), "box 错误：找不到配置元数据！"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host_.events.clear();
    EXPECT_EQ(Run(c.file), "");
    EXPECT_EQ(host_.events, (TEvents{c.box}));
  }
  EXPECT_FALSE(runtime::SystemFileSystem().DirectoryExists(Target()));
}

TEST_F(ExtractionRunTest, EmptyPayloadCompletesWithZeroAndCreatesNoFolder) {
  Payload(0);
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(host_.events, Join({Opening(), {"log " + CompletionLine(0), "box 自解压完成！"}}));
  EXPECT_FALSE(runtime::SystemFileSystem().DirectoryExists(Target()));
}

TEST_F(ExtractionRunTest, TargetDirKeepsASlashAndGetsABackslashOtherwise) {
  for (const std::string suffix : {"/", "\\", ""}) {
    SCOPED_TRACE(suffix);
    TLayoutBuilder b;
    b.Metadata("", 0, "", Target() + suffix).Entry("f", "x");
    host_.events.clear();
    EXPECT_EQ(Run(b.Build(kStub)), "");
    std::string shown = Target() + (suffix.empty() ? "\\" : suffix);
    ASSERT_GE(host_.events.size(), 4u);
    EXPECT_EQ(host_.events[3], "log 开始解压文件到: " + shown);
    EXPECT_EQ(ReadFileBytes(Out("f")), "x");
  }
}

TEST_F(ExtractionRunTest, BadNameLengthOrRefusedNameEndsTheEntriesQuietly) {
  const struct {
    const char* name;
    std::function<void(TLayoutBuilder&)> third;
  } cases[] = {
      {"NameLength 0", [](TLayoutBuilder& b) { b.Int32(0).Raw("rest-of-file"); }},
      {"NameLength 4097", [](TLayoutBuilder& b) { b.Int32(4097); }},
      {"climbing out", [](TLayoutBuilder& b) { b.Entry("../逃逸.txt", "evil"); }},
      {"absolute", [](TLayoutBuilder& b) { b.Entry("\\逃逸.txt", "evil"); }},
      {"drive", [](TLayoutBuilder& b) { b.Entry("C:逃逸.txt", "evil"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLayoutBuilder b;
    b.Metadata("", 4, "", Target()).Entry("a", "1").Entry("b/c", "2");
    c.third(b);
    b.Entry("later.txt", "never");
    host_.events.clear();
    EXPECT_EQ(Run(b.Build(kStub)), "");
    EXPECT_EQ(host_.events, Join({Opening(),
                                  Extracted({"a", "b\\c"}),
                                  {"log " + CompletionLine(2), "launch " + Target() + "\\|"}}));
    EXPECT_FALSE(runtime::SystemFileSystem().FileExists(Out("later.txt")));
    EXPECT_FALSE(runtime::SystemFileSystem().FileExists(dir_ / "逃逸.txt"));
  }
}

TEST_F(ExtractionRunTest, SlashAndBackslashNameTheSameFileAndTheLaterWins) {
  WriteFileBytes((runtime::SystemFileSystem().ForceDirectories(Target() + "\\d"), Out("d\\f.txt")),
                 testsupport::ToBytes("old and long"));
  Payload(0).Entry("d/f.txt", "first").Entry("d\\f.txt", "second");
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(ReadFileBytes(Out("d\\f.txt")), "second");
}

TEST_F(ExtractionRunTest, TruncatedPackedDataFailsBeforeTheTargetIsCreated) {
  Payload(0).Entry("a.txt", "one");
  TBytes z = testsupport::ZlibCompress("second file");
  builder_.String("b.txt").Int64(11).Int64(static_cast<int64_t>(z.size()) + 100).Raw(z);
  EXPECT_EQ(Run(), "EReadError: Stream read error");
  EXPECT_EQ(host_.events, Join({Opening(), Extracted({"a.txt"})}));
  EXPECT_EQ(ReadFileBytes(Out("a.txt")), "one");
  EXPECT_FALSE(runtime::SystemFileSystem().FileExists(Out("b.txt")));
}

TEST_F(ExtractionRunTest, CorruptThirdEntryLeavesTheFilesBeforeItAndNothingOfItself) {
  std::string data(200000, '\0');
  std::mt19937 rng(2);
  for (auto& c : data) c = static_cast<char>('a' + rng() % 3);
  TBytes z = testsupport::ZlibCompress(data);
  z[z.size() * 3 / 4] ^= 0x55;
  Payload(0)
      .Entry("1.txt", "one")
      .Entry("2.txt", "two")
      .EntryPacked("3.bin", 200000, z)
      .Entry("4", "4");
  EXPECT_EQ(Run(), "Edecompressionerror: data error");
  EXPECT_EQ(host_.events, Join({Opening(), Extracted({"1.txt", "2.txt"})}));
  EXPECT_EQ(Names(Target()), (std::vector<std::string>{"1.txt", "2.txt"}));
}

// The Adler-32 is checked only after the last byte; until then the file looks sound. An existing
// file of that name keeps the bytes it had.
TEST_F(ExtractionRunTest, WrongCheckValueIsDataErrorAndTheOldFileStays) {
  runtime::SystemFileSystem().ForceDirectories(Target());
  WriteFileBytes(Out("f.txt"), testsupport::ToBytes("old"));
  TBytes z = testsupport::ZlibCompress("abcdef");
  z.back() ^= 1;
  Payload(0).EntryPacked("f.txt", 6, z);
  EXPECT_EQ(Run(), "Edecompressionerror: data error");
  EXPECT_EQ(ReadFileBytes(Out("f.txt")), "old");
  EXPECT_EQ(Names(Target()), std::vector<std::string>{"f.txt"});
  EXPECT_EQ(host_.events, Opening());
}

TEST_F(ExtractionRunTest, TargetThatCannotBeCreatedIsFCreateError) {
  runtime::SystemFileSystem().ForceDirectories(Target());
  runtime::TFileStream held(Out("held.txt"), runtime::TFileMode::kCreateExclusive);
  Payload(0).Entry("ok.txt", "1").Entry("held.txt", "2");
  EXPECT_EQ(Run(), "EFCreateError: Unable to create file \"" + Out("held.txt") +
                       "\": " + runtime::SystemErrorText(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(host_.events, Join({Opening(), Extracted({"ok.txt"})}));
}

// A read-only file is not replaced: the entry fails on it, and it keeps its bytes and its
// attribute, with no temporary file left beside it.
TEST_F(ExtractionRunTest, AReadOnlyFileIsFCreateErrorAndStaysAsItWas) {
  runtime::SystemFileSystem().ForceDirectories(Target());
  WriteFileBytes(Out("ro.txt"), testsupport::ToBytes("old"));
  ASSERT_TRUE(SetFileAttributesW(runtime::ToWide(Out("ro.txt")).c_str(), FILE_ATTRIBUTE_READONLY));
  Payload(0).Entry("ok.txt", "1").Entry("ro.txt", "new").Entry("never.txt", "x");
  EXPECT_EQ(Run(), "EFCreateError: Unable to create file \"" + Out("ro.txt") +
                       "\": " + runtime::SystemErrorText(ERROR_ACCESS_DENIED));
  EXPECT_EQ(host_.events, Join({Opening(), Extracted({"ok.txt"})}));
  EXPECT_EQ(ReadFileBytes(Out("ro.txt")), "old");
  EXPECT_TRUE(GetFileAttributesW(runtime::ToWide(Out("ro.txt")).c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(Names(Target()), (std::vector<std::string>{"ok.txt", "ro.txt"}));
  SetFileAttributesW(runtime::ToWide(Out("ro.txt")).c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(ExtractionRunTest, NameEndingInASeparatorCannotBeCreated) {
  Payload(0).Entry("dir/", "x");
  std::string result = Run();
  EXPECT_EQ(result.rfind("EFCreateError: Unable to create file \"" + Out("dir\\") + "\": ", 0), 0u)
      << result;
}

// A target folder with a NUL in it names nothing Windows can hold: every file fails as an invalid
// name instead of landing in the folder the path would be cut short to.
TEST_F(ExtractionRunTest, ANulInTheTargetFolderIsAnInvalidNameNotAShorterPath) {
  const std::string withNul = Target() + std::string("\0evil", 5);
  TLayoutBuilder b;
  b.Metadata("", 4, "", withNul).Entry("a.txt", "1");
  EXPECT_EQ(Run(b.Build(kStub)), "EFCreateError: Unable to create file \"" + withNul +
                                     "\\a.txt\": " + runtime::SystemErrorText(ERROR_INVALID_NAME));
  EXPECT_FALSE(runtime::SystemFileSystem().DirectoryExists(Target()));
  EXPECT_FALSE(runtime::SystemFileSystem().FileExists(Target() + "\\a.txt"));
}

TEST_F(ExtractionRunTest, UnopenableExecutableIsFOpenError) {
  std::string missing = dir_ / "missing.exe";
  try {
    payload::RunExtractionFromFile(host_, missing, runtime::SystemFileSystem());
    FAIL() << "no exception";
  } catch (const runtime::EFOpenError& e) {
    EXPECT_EQ(e.Message(), "Unable to open file \"" + missing +
                               "\": " + runtime::SystemErrorText(ERROR_FILE_NOT_FOUND));
  }
  EXPECT_TRUE(host_.events.empty());
}

// C:\sfxcore-small is a volume of 1 MiB (tests/payload/CMakeLists.txt): a file of 700 KB on it
// leaves no room for a new file of 600 KB beside it. The file that fails is a new version of the
// one there, written under a temporary name, or a new name, whose bytes checked out in memory and
// which is written without a deletion mark: either way nothing of it stays, and the file there
// keeps its bytes. One test, since both need the volume to themselves.
TEST_F(ExtractionRunTest, FullDiskIsWriteErrorAndLeavesNothingOfTheFile) {
  const std::string target = "C:\\sfxcore-small\\run";
  ULARGE_INTEGER free, total;
  if (!GetDiskFreeSpaceExW(L"C:\\sfxcore-small", &free, &total, nullptr) ||
      total.QuadPart > (2u << 20)) {
    GTEST_SKIP() << "no small volume at C:\\sfxcore-small (mounting one takes root)";
  }
  TBytes old(700000), fresh(600000);
  std::mt19937 rng(3);
  for (auto& b : old) b = static_cast<uint8_t>(rng());
  for (auto& b : fresh) b = static_cast<uint8_t>(rng());
  for (const char* name : {"big.bin", "new.bin"}) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all(runtime::ToWide(target));
    runtime::SystemFileSystem().ForceDirectories(target);
    WriteFileBytes(target + "\\big.bin", old);
    host_.events.clear();
    TLayoutBuilder payload;
    payload.Metadata("app.exe", 0, "App", target)
        .Entry("a.txt", "first")
        .Entry(name, fresh)
        .Entry("never.txt", "x");
    EXPECT_EQ(Run(payload.Build(kStub)), "EWriteError: Stream write error");
    EXPECT_EQ(host_.events.back(), "pump");
    EXPECT_EQ(ReadFileBytes(target + "\\big.bin"), std::string(old.begin(), old.end()));
    EXPECT_EQ(Names(target), (std::vector<std::string>{"a.txt", "big.bin"}));
  }
  std::filesystem::remove_all(runtime::ToWide(target));
}

TEST_F(ExtractionRunTest, OptionsDecideTheStepsAfterTheCompletionLine) {
  const std::string dir = Target() + "\\";
  const struct {
    int32_t options;
    const char* runTarget;
    TEvents tail;
  } cases[] = {
      {0, "app.exe", {"box 自解压完成！"}},
      {8, "app.exe", {"box 自解压完成！"}},  // bits without a meaning change nothing
      {4, "bin/app.exe", {"launch " + dir + "|bin/app.exe"}},
      {4, "", {"launch " + dir + "|"}},
      {5, "app.exe", {"shortcuts " + dir + "|app.exe|App|5", "launch " + dir + "|app.exe"}},
      {2, "app.exe", {"shortcuts " + dir + "|app.exe|App|2", "box 自解压完成！"}},
      {3, "", {"shortcuts " + dir + "|||3", "box 自解压完成！"}},
      {-1, "x", {"shortcuts " + dir + "|x|App|-1", "launch " + dir + "|x"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options);
    TLayoutBuilder b;
    b.Metadata(c.runTarget, c.options, *c.runTarget ? "App" : "", Target()).Entry("f", "1");
    host_.events.clear();
    EXPECT_EQ(Run(b.Build(kStub)), "");
    EXPECT_EQ(host_.events,
              Join({Opening(), Extracted({"f"}), {"log " + CompletionLine(1)}, c.tail}));
  }
}

TEST_F(ExtractionRunTest, EmptyDefaultTargetDirAsksTheUser) {
  TLayoutBuilder b;
  b.Metadata("", 0, "", "").Entry("f", "1");
  TBytes file = b.Build(kStub);
  EXPECT_EQ(Run(file), "");
  EXPECT_EQ(host_.events, (TEvents{"choose"}));  // cancelled: the chooser logged it

  host_.events.clear();
  host_.chosenDir = Target() + "\\";
  EXPECT_EQ(Run(file), "");
  EXPECT_EQ(host_.events, Join({{"choose"},
                                Opening(),
                                Extracted({"f"}),
                                {"log " + CompletionLine(1), "box 自解压完成！"}}));
  EXPECT_EQ(ReadFileBytes(Out("f")), "1");
}

}  // namespace

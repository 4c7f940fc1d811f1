// The steps after the extraction, seen from outside: the shortcut files the run leaves on the
// desktop and in the start menu, read back through the shell, and the program it starts.
#include <ostream>
#include <string>
#include <vector>

#include "tests/e2e/shell_support.h"

namespace e2e {
namespace {

// One run with shortcuts. Every string may hold "{tag}", replaced by the test's unique tag; the
// expected paths are relative to the run's TargetDir.
struct TShortcutCase {
  const char* name;
  const char* shortcutName;
  const char* runTarget;
  int32_t options;
  const char* entry;  // the one stored file, written where the link points
  const char* linkName;
  const char* description;
  const char* target;
  const char* workingDir;
};

// Names the case in test reports instead of its bytes.
void PrintTo(const TShortcutCase& c, std::ostream* out) { *out << c.name; }

const TShortcutCase kShortcutCases[] = {
    {"NamedProgramInASubfolder", "My Tool {tag}", "bin\\tool.exe", 3, "bin/tool.exe",
     "My Tool {tag}", "My Tool {tag}", "bin\\tool.exe", "bin\\"},
    {"UnnamedTakesTheProgramsFileName", "", "bin\\tool{tag}.exe", 1, "bin/tool{tag}.exe",
     "tool{tag}.exe", "tool{tag}.exe", "bin\\tool{tag}.exe", "bin\\"},
    // The stored "/" stays in the target and the working directory.
    {"ForwardSlashIsKept", "", "bin/tool{tag}.exe", 2, "bin/tool{tag}.exe", "tool{tag}.exe",
     "tool{tag}.exe", "bin/tool{tag}.exe", "bin/"},
    {"ProgramAtTheTopThenLaunched", "", "setup{tag}.exe", 5, "setup{tag}.exe", "setup{tag}.exe",
     "setup{tag}.exe", "setup{tag}.exe", ""},
    // A RunTarget that names a folder: the link is called ".lnk", with an empty description.
    {"FolderTargetGivesABareLinkName", "", "bin\\", 1, "bin/readme.txt", "", "", "bin", "bin\\"},
};

class ShortcutTableTest : public TShellStepsTest,
                          public ::testing::WithParamInterface<TShortcutCase> {};

TEST_P(ShortcutTableTest, LinksHoldTargetDescriptionAndWorkingDirectory) {
  const TShortcutCase& c = GetParam();
  const std::string runTarget = Tagged(c.runTarget);
  const std::string entry = Tagged(c.entry);
  const bool launches = (c.options & 4) != 0;
  std::wstring desktopLink = DesktopLink(Tagged(c.linkName));
  std::wstring programsLink = ProgramsLink(Tagged(c.linkName));

  TLayoutBuilder payload;
  payload.Metadata(runTarget, c.options, Tagged(c.shortcutName), OutUtf8())
      .Entry(entry, RecorderBytes());
  Start(WriteSfx(payload.Build(StubBytes())));
  FinishRun(!launches);

  std::string mapped = entry;
  std::replace(mapped.begin(), mapped.end(), '/', '\\');
  Lines expected = RunHeader();
  expected.insert(expected.end(), {kExtracted + mapped, CompletionLine(1)});
  if (c.options & 1) expected.push_back(kDesktopLine);
  if (c.options & 2) expected.push_back(kStartMenuLine);
  if (launches) expected.push_back(kRunning + Target() + runTarget);
  EXPECT_EQ(Driver().LogLines(), expected);

  for (auto [bit, path] : {std::pair{1, desktopLink}, std::pair{2, programsLink}}) {
    SCOPED_TRACE(runtime::FromWide(path));
    std::optional<TLinkInfo> link = ReadLink(path);
    if ((c.options & bit) == 0) {
      EXPECT_FALSE(ExistsOnDisk(path)) << "a shortcut the options did not ask for";
      continue;
    }
    ASSERT_TRUE(link) << "no readable shortcut";
    EXPECT_EQ(link->target, Target() + Tagged(c.target));
    EXPECT_EQ(link->description, Tagged(c.description));
    EXPECT_EQ(link->workingDir, Target() + Tagged(c.workingDir));
  }
  if (launches) {
    // The shortcut came first; the program was then started as well.
    std::optional<TRecord> record = WaitForRecord(OutPath(entry), kTimeoutMs);
    ASSERT_TRUE(record) << "the program did not run";
    EXPECT_EQ(record->cwd, OutUtf8());
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, ShortcutTableTest, ::testing::ValuesIn(kShortcutCases),
                         [](const auto& info) { return std::string(info.param.name); });

class ShortcutTest : public TShellStepsTest {};

TEST_F(ShortcutTest, EmptyRunTargetMakesNoShortcutAndStartsNothing) {
  const struct {
    int32_t options;
    bool box;
  } cases[] = {{3, true}, {7, false}, {4, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("options " + std::to_string(c.options));
    const std::string name = Tagged("Nothing {tag}");
    std::wstring desktopLink = DesktopLink(name);
    std::wstring programsLink = ProgramsLink(name);
    TLayoutBuilder payload;
    payload.Metadata("", c.options, name, OutUtf8()).Entry("tool.exe", RecorderBytes());
    Start(WriteSfx(payload.Build(StubBytes())));
    FinishRun(c.box);
    Lines expected = RunHeader();
    expected.insert(expected.end(), {"已解压: tool.exe", CompletionLine(1)});
    EXPECT_EQ(Driver().LogLines(), expected);
    EXPECT_FALSE(ExistsOnDisk(desktopLink));
    EXPECT_FALSE(ExistsOnDisk(programsLink));
    EXPECT_FALSE(ExistsOnDisk(OutPath("tool.exe.record")));
  }
}

// A shortcut name with a folder in it would put the link somewhere else than the shortcut folder:
// into a group folder, or, climbing out, into the user's Startup folder, from where it would run
// at every logon. No link is made, even where that folder exists; each shortcut gets its warning.
TEST_F(ShortcutTest, ANameThatReachesOutOfTheShortcutFolderMakesNoLink) {
  const std::string group = Tagged("Group {tag}");
  MakeShellSubfolder(Desktop(), group);
  MakeShellSubfolder(Programs(), group);
  std::wstring startup = Programs() + L"Startup\\";
  CreateDirectoryW(startup.c_str(), nullptr);
  const std::string climbing =
      Tagged("..\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\x{tag}");
  for (const std::string& name : {group + "\\App", climbing}) {
    SCOPED_TRACE(name);
    std::wstring desktopLink = DesktopLink(name);
    std::wstring programsLink = ProgramsLink(name);
    std::wstring startupLink = startup + runtime::ToWide(Tagged("x{tag}.lnk"));
    TLayoutBuilder payload;
    payload.Metadata("app.exe", 3, name, OutUtf8()).Entry("app.exe", RecorderBytes());
    Start(WriteSfx(payload.Build(StubBytes())));
    FinishRun(true);
    Lines expected = RunHeader();
    expected.insert(expected.end(), {"已解压: app.exe", CompletionLine(1),
                                     kDesktopWarning + runtime::FromWide(desktopLink),
                                     kStartMenuWarning + runtime::FromWide(programsLink)});
    EXPECT_EQ(Driver().LogLines(), expected);
    EXPECT_FALSE(ExistsOnDisk(desktopLink));
    EXPECT_FALSE(ExistsOnDisk(programsLink));
    EXPECT_FALSE(ExistsOnDisk(startupLink));
    DeleteFileW(startupLink.c_str());
  }
}

class LaunchTest : public TShellStepsTest {};

TEST_F(LaunchTest, ProgramRunsInTheTargetDirectoryWithNoArguments) {
  // A subfolder with a space: the working directory is the TargetDir, not the program's folder,
  // and the path goes whole as the file to open.
  const std::string runTarget = "程序 目录\\my tool.exe";
  TLayoutBuilder payload;
  payload.Metadata(runTarget, 4, "", OutUtf8())
      .Entry("程序 目录/my tool.exe", RecorderBytes())
      .Entry("readme.txt", "read me");
  Start(WriteSfx(payload.Build(StubBytes())));
  FinishRun(false);
  Lines expected = RunHeader();
  expected.insert(expected.end(), {"已解压: 程序 目录\\my tool.exe", "已解压: readme.txt",
                                   CompletionLine(2), kRunning + Target() + runTarget});
  EXPECT_EQ(Driver().LogLines(), expected);

  std::optional<TRecord> record = WaitForRecord(OutPath(runTarget), kTimeoutMs);
  ASSERT_TRUE(record) << "the program did not run";
  EXPECT_EQ(record->cwd, OutUtf8());
  ASSERT_EQ(record->args.size(), 1u) << "command line: " << record->commandLine;
  EXPECT_EQ(record->args[0], Target() + runTarget);
}

TEST_F(LaunchTest, NothingToStartIsAWarningLineAndNoBox) {
  const struct {
    const char* name;
    const char* runTarget;
    const char* entry;
  } cases[] = {
      {"missing program", "missing.exe", "other.exe"},
      {"folder of that name", "tool.exe", "tool.exe/inside.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLayoutBuilder payload;
    payload.Metadata(c.runTarget, 4, "", OutUtf8()).Entry(c.entry, RecorderBytes());
    Start(WriteSfx(payload.Build(StubBytes())));
    FinishRun(false);
    std::string mapped = c.entry;
    std::replace(mapped.begin(), mapped.end(), '/', '\\');
    Lines expected = RunHeader();
    expected.insert(expected.end(), {kExtracted + mapped, CompletionLine(1),
                                     kProgramMissing + Target() + c.runTarget});
    EXPECT_EQ(Driver().LogLines(), expected);
    EXPECT_FALSE(ExistsOnDisk(OutPath(mapped) + L".record")) << "nothing may start";
  }
}

// A program to run outside the target folder (planted there by someone else, say) is never
// linked or started: its shortcut gets the warning line, the launch only the not-started line.
TEST_F(LaunchTest, AProgramOutsideTheTargetIsNeitherLinkedNorStarted) {
  const std::string outside = Tagged("elsewhere{tag}");
  std::filesystem::create_directories(Dir() + L"\\" + runtime::ToWide(outside));
  const std::wstring planted = Dir() + L"\\" + runtime::ToWide(outside) + L"\\rec.exe";
  std::filesystem::copy_file(std::filesystem::path(windriver::FromHostPath(SFX_RECORDER_EXE)),
                             std::filesystem::path(planted));
  const std::string runTarget = "..\\" + outside + "\\rec.exe";
  std::wstring desktopLink = DesktopLink("rec.exe");
  TLayoutBuilder payload;
  payload.Metadata(runTarget, 5, "", OutUtf8()).Entry("app.exe", RecorderBytes());
  Start(WriteSfx(payload.Build(StubBytes())));
  FinishRun(false);
  Lines expected = RunHeader();
  expected.insert(expected.end(), {"已解压: app.exe", CompletionLine(1),
                                   kDesktopWarning + runtime::FromWide(desktopLink),
                                   kProgramNotStarted + Target() + runTarget});
  EXPECT_EQ(Driver().LogLines(), expected);
  EXPECT_FALSE(ExistsOnDisk(desktopLink));
  // A program started by the stub writes its record within a second or two.
  EXPECT_FALSE(WaitForRecord(planted, 3000)) << "the program outside the target was started";
}

TEST_F(LaunchTest, FileTheShellCannotOpenIsReportedAfterTheRunningLine) {
  // No program is associated with this extension, so the shell reports failure.
  const std::string runTarget = Tagged("data.{tag}unknown");
  TLayoutBuilder payload;
  payload.Metadata(runTarget, 4, "", OutUtf8()).Entry(runTarget, "not a program");
  Start(WriteSfx(payload.Build(StubBytes())));
  FinishRun(false);
  Lines expected = RunHeader();
  expected.insert(expected.end(),
                  {kExtracted + runTarget, CompletionLine(1), kRunning + Target() + runTarget,
                   kProgramNotStarted + Target() + runTarget});
  EXPECT_EQ(Driver().LogLines(), expected);
}

}  // namespace
}  // namespace e2e

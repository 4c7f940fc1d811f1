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
  expected.insert(expected.end(), {kExtracted + mapped, "解压完成！共 1 个文件。"});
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
    expected.insert(expected.end(), {"已解压: tool.exe", "解压完成！共 1 个文件。"});
    EXPECT_EQ(Driver().LogLines(), expected);
    EXPECT_FALSE(ExistsOnDisk(desktopLink));
    EXPECT_FALSE(ExistsOnDisk(programsLink));
    EXPECT_FALSE(ExistsOnDisk(OutPath("tool.exe.record")));
  }
}

TEST_F(ShortcutTest, GroupFolderInTheNameIsUsedOnlyWhenItExists) {
  const std::string group = Tagged("Group {tag}");
  const std::string name = group + "\\App";
  std::wstring desktopLink = DesktopLink(name);
  std::wstring programsLink = ProgramsLink(name);
  TLayoutBuilder payload;
  payload.Metadata("app.exe", 3, name, OutUtf8()).Entry("app.exe", RecorderBytes());
  const std::wstring exe = WriteSfx(payload.Build(StubBytes()));
  Lines header = RunHeader();
  header.insert(header.end(), {"已解压: app.exe", "解压完成！共 1 个文件。"});

  // No such folder: the saves fail, each shortcut says so with its path, and none is created.
  Start(exe);
  FinishRun(true);
  Lines expected = header;
  expected.push_back(kDesktopWarning + runtime::FromWide(desktopLink));
  expected.push_back(kStartMenuWarning + runtime::FromWide(programsLink));
  EXPECT_EQ(Driver().LogLines(), expected);
  EXPECT_FALSE(ExistsOnDisk(Desktop() + runtime::ToWide(group)));
  EXPECT_FALSE(ExistsOnDisk(Programs() + runtime::ToWide(group)));

  MakeShellSubfolder(Desktop(), group);
  MakeShellSubfolder(Programs(), group);
  Start(exe);
  FinishRun(true);
  expected = header;
  expected.insert(expected.end(), {kDesktopLine, kStartMenuLine});
  EXPECT_EQ(Driver().LogLines(), expected);
  for (const std::wstring& path : {desktopLink, programsLink}) {
    std::optional<TLinkInfo> link = ReadLink(path);
    ASSERT_TRUE(link) << runtime::FromWide(path);
    EXPECT_EQ(link->target, Target() + "app.exe");
    EXPECT_EQ(link->description, name);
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
                                   "解压完成！共 2 个文件。", kRunning + Target() + runTarget});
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
    expected.insert(expected.end(), {kExtracted + mapped, "解压完成！共 1 个文件。",
                                     kProgramMissing + Target() + c.runTarget});
    EXPECT_EQ(Driver().LogLines(), expected);
    EXPECT_FALSE(ExistsOnDisk(OutPath(mapped) + L".record")) << "nothing may start";
  }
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
                  {kExtracted + runTarget, "解压完成！共 1 个文件。",
                   kRunning + Target() + runTarget, kProgramNotStarted + Target() + runTarget});
  EXPECT_EQ(Driver().LogLines(), expected);
}

}  // namespace
}  // namespace e2e

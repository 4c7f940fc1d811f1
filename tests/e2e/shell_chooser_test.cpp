// The folder chooser in front of the other shell steps: a cancel stops all of them, a chosen
// folder is the TargetDir they work in.
#include <filesystem>
#include <string>

#include "tests/e2e/shell_support.h"

namespace e2e {
namespace {

class ChooserThenShellStepsTest : public TShellStepsTest {
 protected:
  // Every step after the extraction asked for: both shortcuts and the launch of tool.exe.
  std::wstring WriteEveryStepAsked() {
    TLayoutBuilder payload;
    payload.Metadata("tool.exe", 7, Tagged("Chosen {tag}"), "")
        .Entry("tool.exe", RecorderBytes())
        .Entry("sub/b.txt", "too");
    return WriteSfx(payload.Build(StubBytes()));
  }

  // Started in Dir(), so that a run that went on without a target would write there.
  void StartInTestFolder(const std::wstring& exe) {
    windriver::TStartOptions options;
    options.workingDir = Dir();
    Start(exe, options);
  }
};

TEST_F(ChooserThenShellStepsTest, CancelStopsBeforeAnyFileShortcutOrLaunch) {
  std::wstring desktopLink = DesktopLink(Tagged("Chosen {tag}"));
  std::wstring programsLink = ProgramsLink(Tagged("Chosen {tag}"));
  StartInTestFolder(WriteEveryStepAsked());
  HWND chooser = Driver().WaitForFolderChooser(kTimeoutMs);
  ASSERT_TRUE(chooser);
  Driver().PressButton(chooser, IDCANCEL);

  ASSERT_TRUE(Driver().WaitForExit(kTimeoutMs));
  EXPECT_EQ(Driver().ExitCode(), 0u);
  EXPECT_EQ(Driver().LogLines(), Lines{"用户取消了解压。"});
  EXPECT_TRUE(Driver().SeenDialogs().empty()) << "no box after a cancel";
  ASSERT_TRUE(Driver().MsFromLastDialogToGone());
  EXPECT_GE(*Driver().MsFromLastDialogToGone(), 900);
  EXPECT_LE(*Driver().MsFromLastDialogToGone(), 3000);
  EXPECT_FALSE(ExistsOnDisk(desktopLink));
  EXPECT_FALSE(ExistsOnDisk(programsLink));
  // The test folder holds the self-extracting file and nothing else.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(Dir())) {
    EXPECT_EQ(entry.path().filename().wstring(), L"setup.exe");
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(ChooserThenShellStepsTest, ChosenFolderIsWhereShortcutsPointAndTheProgramRuns) {
  std::wstring desktopLink = DesktopLink(Tagged("Chosen {tag}"));
  std::wstring programsLink = ProgramsLink(Tagged("Chosen {tag}"));
  const std::wstring chosen = Dir() + L"\\选定 folder";
  std::filesystem::create_directories(chosen);
  const std::string chosenUtf8 = runtime::FromWide(chosen);
  StartInTestFolder(WriteEveryStepAsked());
  HWND chooser = Driver().WaitForFolderChooser(kTimeoutMs);
  ASSERT_TRUE(chooser);
  std::string seen;
  ASSERT_TRUE(Driver().SelectFolder(chooser, chosen, &seen)) << "last selected: " << seen;
  Driver().PressButton(chooser, IDOK);
  ASSERT_TRUE(Driver().WaitForExit(kTimeoutMs))
      << "log: " << ::testing::PrintToString(Driver().LogLines());
  EXPECT_EQ(Driver().ExitCode(), 0u);
  EXPECT_TRUE(Driver().SeenDialogs().empty());

  // One "\" added to the chosen path, and everything after works below it.
  const std::string target = chosenUtf8 + "\\";
  EXPECT_EQ(Driver().LogLines(), (Lines{kPreparing, kExtractingTo + target, "已解压: tool.exe",
                                        "已解压: sub\\b.txt", CompletionLine(2), kDesktopLine,
                                        kStartMenuLine, kRunning + target + "tool.exe"}));
  EXPECT_TRUE(ExistsOnDisk(chosen + L"\\sub\\b.txt"));
  for (const std::wstring& path : {desktopLink, programsLink}) {
    std::optional<TLinkInfo> link = ReadLink(path);
    ASSERT_TRUE(link) << runtime::FromWide(path);
    EXPECT_EQ(link->target, target + "tool.exe");
    EXPECT_EQ(link->workingDir, target);
  }
  std::optional<TRecord> record = WaitForRecord(chosen + L"\\tool.exe", kTimeoutMs);
  ASSERT_TRUE(record) << "the program did not run";
  EXPECT_EQ(record->cwd, chosenUtf8);
}

}  // namespace
}  // namespace e2e

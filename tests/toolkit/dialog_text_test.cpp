/*
 * Checks the toolkit's dialog texts, DPI scaling, startup show command and task dialog setup
 * without putting a window on screen. The text, scaling and startup tests run tables of input and
 * expected result through one function each, and a failed row does not stop the rows after it. The
 * task dialog tests build a setup object and read back the configuration it would hand to Windows.
 */
#include "toolkit/dialog_text.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "toolkit/application.h"
#include "toolkit/dpi.h"
#include "toolkit/task_dialog.h"

namespace {

TEST(DialogTextTest, EveryLineBreakBecomesCrLf) {
  const struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {"", ""},
      {"one line", "one line"},
      {"a\nb", "a\r\nb"},
      {"a\rb", "a\r\nb"},
      {"a\r\nb", "a\r\nb"},
      {"a\n\rb", "a\r\nb"},          // LF CR is one break
      {"a\n\nb", "a\r\n\r\nb"},      // two LFs are two
      {"a\r\n\r\nb", "a\r\n\r\nb"},  // as are two CR LFs
      {"a\r\rb", "a\r\n\r\nb"},
      {"a\n\r\nb", "a\r\n\r\nb"},  // LF CR, then a lone LF
      {"end\n", "end\r\n"},
      {"\n", "\r\n"},
      {"错误：\n第二行", "错误：\r\n第二行"},
  };
  for (const auto& c : cases) {
    // Names the row in a failure report, since the loop goes on after a failed EXPECT.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(toolkit::NormalizeLineBreaks(c.input), c.expected);
  }
}

// Only the very last character counts: text ending in CR LF still gets a full stop after the
// break, while an empty message stays empty.
TEST(DialogTextTest, FullStopIsAppendedOnlyWhereMissing) {
  const struct {
    const char* message;
    const char* expected;
  } cases[] = {
      {"data error", "data error."},
      {"Stream read error", "Stream read error."},
      {"The process cannot access the file.", "The process cannot access the file."},
      {"", ""},
      {".", "."},
      {"完成。", "完成。."},  // a Chinese full stop is not "."
      {"ends in CR LF\r\n", "ends in CR LF\r\n."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(toolkit::DottedMessage(c.message), c.expected);
  }
}

TEST(DialogTextTest, ErrorDialogContentFollowsTheFormat) {
  EXPECT_EQ(toolkit::ErrorDialogContent("data error"),
            "data error.\r\n\r\nPress OK to ignore and risk data corruption.\r\n"
            "Press Abort to kill the program.");
  // This message already ends in a full stop, so none is added, unlike "data error" above.
  EXPECT_EQ(toolkit::ErrorDialogContent("Unable to create file \"C:\\x\\a.txt\": Access denied."),
            "Unable to create file \"C:\\x\\a.txt\": Access denied.\r\n\r\n"
            "Press OK to ignore and risk data corruption.\r\nPress Abort to kill the program.");
  // An empty message (a COM error without a system text) leaves only the empty lines in front.
  EXPECT_EQ(toolkit::ErrorDialogContent(""),
            "\r\n\r\nPress OK to ignore and risk data corruption.\r\n"
            "Press Abort to kill the program.");
}

// Results round to the nearest pixel: 41 at 144 is 61.5 and gives 62, where truncation would give
// 61; 41 at 120 is 51.25 and gives 51.
TEST(DpiTest, DesignSizesScaleByTheRatioToNinetySix) {
  const struct {
    int value, dpi, expected;
  } cases[] = {
      {400, 96, 400}, {300, 96, 300}, {400, 144, 600}, {300, 144, 450},
      {41, 144, 62},  {41, 120, 51},  {400, 192, 800}, {41, 96, 41},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " at " << c.dpi);
    EXPECT_EQ(toolkit::ScaleForDpi(c.value, c.dpi), c.expected);
  }
  // The real value depends on the machine, so only its sign can be checked.
  EXPECT_GT(toolkit::SystemDpi(), 0);
}

TEST(StartupTest, MainFormFollowsTheStartupShowCommand) {
  const struct {
    DWORD flags;
    WORD show;
    int expected;
  } cases[] = {
      {0, SW_SHOWMINIMIZED, SW_SHOWNORMAL},  // not asked for: normal
      {STARTF_USESHOWWINDOW, SW_SHOWNORMAL, SW_SHOWNORMAL},
      {STARTF_USESHOWWINDOW, SW_SHOWDEFAULT, SW_SHOWNORMAL},
      {STARTF_USESHOWWINDOW, SW_HIDE, SW_SHOWNORMAL},
      {STARTF_USESHOWWINDOW, SW_SHOWMINIMIZED, SW_SHOWMINIMIZED},
      {STARTF_USESHOWWINDOW, SW_MINIMIZE, SW_SHOWMINIMIZED},
      {STARTF_USESHOWWINDOW, SW_SHOWMINNOACTIVE, SW_SHOWMINIMIZED},
      {STARTF_USESHOWWINDOW, SW_SHOWMAXIMIZED, SW_SHOWMAXIMIZED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.flags << "/" << c.show);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    // Windows gives wShowWindow a meaning only when STARTF_USESHOWWINDOW is set, so the first
    // row's minimized request must be ignored.
    startup.dwFlags = c.flags;
    startup.wShowWindow = c.show;
    EXPECT_EQ(toolkit::MainFormShowCommand(startup), c.expected);
  }
}

TEST(TaskDialogSetupTest, MessageBoxHasOneDefaultOkButtonNoIconAndAllowsCancel) {
  // Not a real window; it only has to come back unchanged, as no dialog is opened here.
  HWND owner = reinterpret_cast<HWND>(0x1234);
  toolkit::TTaskDialogSetup setup(toolkit::TDialogKind::kMessage, owner, L"setup",
                                  L"错误：这不是一个有效的自解压文件！");
  const TASKDIALOGCONFIG& config = setup.Config();
  EXPECT_EQ(config.cbSize, sizeof(TASKDIALOGCONFIG));
  EXPECT_EQ(config.hwndParent, owner);
  EXPECT_STREQ(config.pszWindowTitle, L"setup");
  EXPECT_STREQ(config.pszContent, L"错误：这不是一个有效的自解压文件！");
  EXPECT_EQ(config.pszMainIcon, nullptr);
  EXPECT_EQ(config.pszMainInstruction, nullptr);
  EXPECT_EQ(config.dwCommonButtons, 0);
  // Equality rather than a bit test, so any extra flag fails too. This flag lets Esc and Alt+F4
  // close a dialog that has no Cancel button.
  EXPECT_EQ(config.dwFlags, static_cast<TASKDIALOG_FLAGS>(TDF_ALLOW_DIALOG_CANCELLATION));
  // ASSERT, because the lines below index pButtons and must not run past its end.
  ASSERT_EQ(config.cButtons, 1u);
  EXPECT_EQ(config.pButtons[0].nButtonID, 1);
  EXPECT_STREQ(config.pButtons[0].pszButtonText, L"确定(&O)");
  EXPECT_EQ(config.nDefaultButton, 1);
}

TEST(TaskDialogSetupTest, ErrorDialogHasTheErrorIconAndOkThenAbort) {
  toolkit::TTaskDialogSetup setup(toolkit::TDialogKind::kError, nullptr, L"stub", L"data error.");
  const TASKDIALOGCONFIG& config = setup.Config();
  // TD_ERROR_ICON is a resource number held in a pointer, so it is compared as a pointer and never
  // read as a string.
  EXPECT_EQ(config.pszMainIcon, TD_ERROR_ICON);
  EXPECT_EQ(config.pszMainInstruction, nullptr);
  EXPECT_EQ(config.dwFlags, static_cast<TASKDIALOG_FLAGS>(TDF_ALLOW_DIALOG_CANCELLATION));
  ASSERT_EQ(config.cButtons, 2u);
  EXPECT_EQ(config.pButtons[0].nButtonID, 1);
  EXPECT_STREQ(config.pButtons[0].pszButtonText, L"确定(&O)");
  EXPECT_EQ(config.pButtons[1].nButtonID, 7);
  EXPECT_STREQ(config.pButtons[1].pszButtonText, L"中止");
  // This is a button ID, not an index: 1 means the OK button, although pButtons[1] is Abort.
  EXPECT_EQ(config.nDefaultButton, 1);
}

TEST(TaskDialogSetupTest, TitleIsTheExecutableNameWithoutFolderOrExtension) {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name(path);
  // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
  // name.
  name = name.substr(name.find_last_of(L"\\/") + 1);
  // The title check cuts four characters, which is right only if they are the extension.
  ASSERT_EQ(name.substr(name.size() - 4), L".exe");
  EXPECT_EQ(toolkit::DialogTitle(), name.substr(0, name.size() - 4));
}

}  // namespace

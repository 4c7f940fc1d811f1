// The window driver against a small program of known behaviour (support/driver_target.cpp).
#include "tests/driver/window_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace windriver {
namespace {

using Lines = std::vector<std::string>;
// Upper bound in milliseconds for one wait. It is generous because a wait that ends early costs
// nothing, while a short one would fail on a busy machine.
constexpr int kTimeoutMs = 20000;

std::wstring TargetExe() { return FromHostPath(SFX_DRIVER_TARGET); }

// Pins which characters pair up: "\r\n" is one line end, but "\n\r" is two, so "one\rtwo\n\rthree"
// holds an empty line between "two" and "three". A line end at the very end of the text adds no
// empty line.
TEST(SplitLinesTest, BreaksAtEveryKindOfLineEnd) {
  struct {
    const char* text;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"one", {"one"}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\n\ntwo", {"one", "", "two"}},
      {"one\rtwo\n\rthree", {"one", "two", "", "three"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(SplitLines(c.text), c.lines);
  }
}

TEST(WindowDriverTest, ReadsWindowLogAndErrorDialog) {
  TWindowDriver driver;
  driver.Start(TargetExe(), L"--lines 3 --dialog error --close-after 300");
  ASSERT_TRUE(driver.WaitForMainWindow(kTimeoutMs));
  TWindowInfo window = driver.ReadWindow(driver.MainWindow());
  EXPECT_EQ(window.caption, "驱动目标");
  EXPECT_TRUE(window.topmost);
  EXPECT_TRUE(window.sysMenu);
  EXPECT_FALSE(window.minimizeBox);
  EXPECT_FALSE(window.maximizeBox);
  EXPECT_TRUE(window.sizeable);
  EXPECT_EQ(window.clientWidth, 400);
  EXPECT_EQ(window.clientHeight, 300);

  std::optional<TDialogInfo> dialog = driver.WaitForDialog(kTimeoutMs);
  ASSERT_TRUE(dialog);
  // Read while the dialog is still open, so the "pressed" line that its button leads to is not
  // there yet.
  EXPECT_EQ(driver.LogLines(), (Lines{"第 1 行", "第 2 行", "第 3 行"}));
  EXPECT_EQ(dialog->title, "driver target");
  EXPECT_TRUE(dialog->hasIcon);
  EXPECT_EQ(dialog->mainInstruction, "");
  EXPECT_EQ(dialog->content, "Line one.\r\n\r\nLine two.");
  // An assertion rather than an expectation, because the lines below index the buttons.
  ASSERT_EQ(dialog->buttons.size(), 2u);
  EXPECT_EQ(dialog->buttons[0].id, 1);
  EXPECT_EQ(dialog->buttons[0].caption, "确定(&O)");
  EXPECT_TRUE(dialog->buttons[0].isDefault);
  EXPECT_EQ(dialog->buttons[1].id, 7);
  EXPECT_EQ(dialog->buttons[1].caption, "中止");
  EXPECT_FALSE(dialog->buttons[1].isDefault);
  // IsAbove agrees with the z-order that EnumWindows walks. (Which of the two is on top is
  // Wine's business: a late activation of the owner can lift it above its dialog.)
  std::vector<HWND> order = driver.TopLevelWindows();
  // EnumWindows goes from the top of the z-order down, so a smaller position means a window nearer
  // the top.
  auto dialogAt = std::find(order.begin(), order.end(), dialog->hwnd);
  auto mainAt = std::find(order.begin(), order.end(), driver.MainWindow());
  ASSERT_TRUE(dialogAt != order.end() && mainAt != order.end());
  EXPECT_EQ(driver.IsAbove(dialog->hwnd, driver.MainWindow()), dialogAt < mainAt);
  // Asked both ways round, the answers must differ, which an IsAbove that always gave the same
  // answer would fail.
  EXPECT_NE(driver.IsAbove(dialog->hwnd, driver.MainWindow()),
            driver.IsAbove(driver.MainWindow(), dialog->hwnd));

  driver.PressButton(dialog->hwnd, 1);
  ASSERT_TRUE(driver.WaitForExit(kTimeoutMs));
  EXPECT_EQ(driver.LogLines().back(), "pressed: 1");
  EXPECT_EQ(driver.ExitCode(), 0u);
  ASSERT_TRUE(driver.MsFromLastDialogToGone());
  // The target was started with --close-after 300, so at least that many milliseconds must be
  // measured here.
  EXPECT_GE(*driver.MsFromLastDialogToGone(), 300);
  ASSERT_TRUE(driver.MsFromLastLogLineToGone());
  // The last log line is "pressed: 1", which follows the dialog, so its interval must come out
  // shorter than the one above. The bound is therefore 50 ms below the 300.
  EXPECT_GE(*driver.MsFromLastLogLineToGone(), 250);
  EXPECT_LT(*driver.MsFromLastLogLineToGone(), *driver.MsFromLastDialogToGone());
  ASSERT_EQ(driver.SeenDialogs().size(), 1u);
}

TEST(WindowDriverTest, ContentWithoutIconOrInstruction) {
  TWindowDriver driver;
  driver.Start(TargetExe(), L"--lines 1 --dialog message");
  std::optional<TDialogInfo> dialog = driver.WaitForDialog(kTimeoutMs);
  ASSERT_TRUE(dialog);
  EXPECT_FALSE(dialog->hasIcon);
  EXPECT_EQ(dialog->mainInstruction, "");
  EXPECT_EQ(dialog->content, "只有内容");
  ASSERT_EQ(dialog->buttons.size(), 1u);
  EXPECT_TRUE(dialog->buttons[0].isDefault);
}

// Runs the same target once per row, with a fresh driver each time. OK and the close box let the
// program log the button, 1 or 2 (IDCANCEL), and end with 0; button 7 ends it with exit code 7 and
// no further log line.
TEST(WindowDriverTest, EachWayOfDismissingReachesTheProgram) {
  struct {
    const char* name;
    std::function<void(TWindowDriver&, HWND)> dismiss;
    const char* lastLine;  // nullptr: the program ends at once
    DWORD exitCode;
  } cases[] = {
      {"OK", [](TWindowDriver& d, HWND w) { d.PressButton(w, 1); }, "pressed: 1", 0},
      {"Abort", [](TWindowDriver& d, HWND w) { d.PressButton(w, 7); }, nullptr, 7},
      {"close box", [](TWindowDriver& d, HWND w) { d.CancelDialog(w, TCancelBy::kCloseBox); },
       "pressed: 2", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TWindowDriver driver;
    driver.Start(TargetExe(), L"--lines 1 --dialog error --close-after 300");
    std::optional<TDialogInfo> dialog = driver.WaitForDialog(kTimeoutMs);
    ASSERT_TRUE(dialog);
    c.dismiss(driver, dialog->hwnd);
    ASSERT_TRUE(driver.WaitForExit(kTimeoutMs));
    EXPECT_EQ(driver.ExitCode(), c.exitCode);
    EXPECT_EQ(driver.LogLines().back(), c.lastLine ? c.lastLine : "第 1 行");
  }
}

TEST(WindowDriverTest, CloseRequestAndQuietWatch) {
  TWindowDriver stubborn;
  stubborn.Start(TargetExe(), L"--lines 2 --ignore-close");
  // Both lines must be in the log before the close request, since the count it returns is compared
  // with 2 next.
  ASSERT_TRUE(stubborn.WaitForLogLines(2, kTimeoutMs));
  EXPECT_EQ(stubborn.CloseMainWindow(), 2u);
  EXPECT_TRUE(stubborn.StaysQuiet(500));

  TWindowDriver obedient;
  obedient.Start(TargetExe(), L"--lines 2 --exit-code 5");
  ASSERT_TRUE(obedient.WaitForLogLines(2, kTimeoutMs));
  obedient.CloseMainWindow();
  // Here the long timeout is only a limit: the program reacts to the close request, so the watch
  // is expected to be broken.
  EXPECT_FALSE(obedient.StaysQuiet(kTimeoutMs));
  ASSERT_TRUE(obedient.WaitForExit(kTimeoutMs));
  EXPECT_EQ(obedient.ExitCode(), 5u);
  EXPECT_EQ(obedient.LogLines(), (Lines{"第 1 行", "第 2 行"}));
}

// Runs windriver.exe and returns its output lines.
Lines RunWindriver(const std::wstring& arguments) {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE read = nullptr;
  HANDLE write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return {"error: CreatePipe"};
  // Only the write end is meant for the child, so the read end is taken out of inheritance again.
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write;
  startup.hStdError = write;
  std::wstring exe = FromHostPath(SFX_WINDRIVER_EXE);
  std::wstring commandLine = L"\"" + exe + L"\" " + arguments;
  PROCESS_INFORMATION info = {};
  // CreateProcessW may modify the command line buffer, so it gets the writable string. Handle
  // inheritance must be on for the child to receive the pipe.
  BOOL started = CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                nullptr, &startup, &info);
  // Our copy of the write end must go before reading starts; while it stays open, ReadFile never
  // reports the end of the pipe and the loop below would hang.
  CloseHandle(write);
  std::string output;
  if (started) {
    char buffer[4096];
    DWORD got = 0;
    // Drain the pipe before waiting for the process: a child blocked on a full pipe would never
    // end.
    while (ReadFile(read, buffer, sizeof(buffer), &got, nullptr) && got > 0)
      output.append(buffer, got);
    WaitForSingleObject(info.hProcess, INFINITE);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
  CloseHandle(read);
  return SplitLines(output);
}

TEST(WindriverProgramTest, AutoPrintsWhatTheWindowShowed) {
  Lines output =
      RunWindriver(L"\"" + TargetExe() + L"\" --lines 2 --dialog message --close-after 300");
  // The log lines come after "pressed: 1" because the auto step prints the log only once the
  // program has ended. There is no "dialog.instruction" line, as an empty instruction is not
  // printed.
  Lines expected = {"window: 驱动目标",
                    "window.topmost: yes",
                    "window.sysmenu: yes",
                    "window.minimizebox: no",
                    "window.maximizebox: no",
                    "window.sizeable: yes",
                    "window.client: 400x300",
                    "dialog: driver target",
                    "dialog.icon: no",
                    "dialog.content: 只有内容",
                    "dialog.button: 1 确定(&O) default",
                    "pressed: 1",
                    "log: 第 1 行",
                    "log: 第 2 行",
                    "log: pressed: 1",
                    "exit.code: 0"};
  ASSERT_GE(output.size(), expected.size());
  // Only the leading lines are compared as a whole, since the timings that follow differ from run
  // to run.
  EXPECT_EQ(Lines(output.begin(), output.begin() + expected.size()), expected);
  EXPECT_EQ(output[expected.size()].rfind("exit.after-dialog-ms: ", 0), 0u);
}

TEST(WindriverProgramTest, ScriptedStepsAndTimeOut) {
  Lines output = RunWindriver(L"--timeout 20000 --step wait-log:1 --step close --step exit \"" +
                              TargetExe() + L"\" --lines 1");
  ASSERT_GE(output.size(), 2u);
  EXPECT_EQ(output[0], "closed: after 1 log lines");
  EXPECT_EQ(output[1], "exit.code: 0");

  // The target shows no dialog, so the step fails after 500 ms and the run stops there, leaving
  // the error as the whole output.
  output = RunWindriver(L"--timeout 500 --step dialog \"" + TargetExe() + L"\" --lines 1");
  EXPECT_EQ(output, (Lines{"error: no dialog"}));
}

}  // namespace
}  // namespace windriver

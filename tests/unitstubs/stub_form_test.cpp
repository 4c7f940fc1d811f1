// TStubForm's handlers and services, with the extraction run replaced by a script.
#include "unitstubs/unitstubs.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>

#include "runtime/exceptions.h"
#include "tests/support/log_lines.h"
#include "tests/toolkit/test_application.h"
#include "toolkit/dpi.h"

namespace {

using toolkit_test::PumpUntil;
using toolkit_test::TTestApplication;

class TScriptedStubForm : public unitstubs::TStubForm {
 public:
  using unitstubs::TStubForm::TStubForm;
  std::function<void(TScriptedStubForm&)> script;
  int runs = 0;
  DWORD runEndedAt = 0;
  std::string captionDuringRun;

  // A script that throws leaves runEndedAt at 0, so the tests read it only after runs that return.
  // The caption is noted before the script can change anything.
  void RunExtraction() override {
    ++runs;
    captionDuringRun = Button1.Caption();
    if (script) script(*this);
    runEndedAt = GetTickCount();
  }
};

// The whole expected text: the exception's message gains a full stop, then come the two lines on
// what the buttons do.
const wchar_t* const kReadErrorContent =
    L"Stream read error.\r\n\r\nPress OK to ignore and risk data corruption.\r\n"
    L"Press Abort to kill the program.";

// app_ keeps the form alive after Run() returns, so the tests can still read form_, its memo and
// its timer.
class StubFormTest : public testing::Test {
 protected:
  void SetUp() override {
    app_.Initialize();
    form_ = app_.CreateForm<TScriptedStubForm>();
  }

  // Runs the application; returns when its loop has ended.
  DWORD RunApplication() {
    app_.Run();
    return GetTickCount();
  }

  // Posts WM_CLOSE to the form after delayMs, from the message loop.
  void CloseLater(UINT delayMs) {
    // A timer procedure gets no pointer of the caller's, so the window goes through a static
    // member. The timer belongs to no window; PostClose kills it by the id it receives, so it
    // fires once. It needs a running message loop.
    closeTarget_ = form_->Handle();
    SetTimer(nullptr, 0, delayMs, &PostClose);
  }

  static void CALLBACK PostClose(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    PostMessageW(closeTarget_, WM_CLOSE, 0, 0);
  }

  TTestApplication app_;
  TScriptedStubForm* form_ = nullptr;
  static inline HWND closeTarget_ = nullptr;
};

TEST_F(StubFormTest, WindowAndComponentsHaveTheirSettings) {
  HWND window = form_->Handle();
  EXPECT_FALSE(IsWindowVisible(window));  // hidden until the application runs
  EXPECT_EQ(form_->Caption(), "自解压程序");
  LONG style = GetWindowLongW(window, GWL_STYLE);
  EXPECT_TRUE(style & WS_THICKFRAME);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
  EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);

  EXPECT_EQ(form_->Button1.Caption(), "开始解压");
  EXPECT_FALSE(form_->Button1.Visible());
  // Off until a run has returned; the interval is the countdown before the window closes.
  EXPECT_FALSE(form_->Timer1.Enabled());
  EXPECT_EQ(form_->Timer1.Interval(), 1000u);
  EXPECT_TRUE(form_->Memo1.Lines().empty());
  // Memo1 first, then Button1, in the window order (the tab order).
  EXPECT_EQ(GetWindow(window, GW_CHILD), form_->Memo1.Handle());
  EXPECT_EQ(GetWindow(form_->Memo1.Handle(), GW_HWNDNEXT), form_->Button1.Handle());

  const int dpi = toolkit::SystemDpi();
  RECT client, memo;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, toolkit::ScaleForDpi(400, dpi));
  EXPECT_EQ(client.bottom, toolkit::ScaleForDpi(300, dpi));
  GetWindowRect(form_->Memo1.Handle(), &memo);
  EXPECT_EQ(memo.right - memo.left, client.right);  // the hidden button leaves the memo it all
  EXPECT_EQ(memo.bottom - memo.top, client.bottom);
  RECT button;
  GetWindowRect(form_->Button1.Handle(), &button);
  EXPECT_EQ(button.bottom - button.top, toolkit::ScaleForDpi(41, dpi));
}

TEST_F(StubFormTest, RunStartsAtActivationAndTheWindowClosesOneSecondAfterIt) {
  form_->script = [](TScriptedStubForm& form) {
    form.AppendLogLine("正在准备解压...");
    form.AppendLogLine("开始解压文件到: C:\\out\\");
    form.PumpPendingMessages();
    form.AppendLogLine("已解压: a.txt");
  };
  DWORD endedAt = RunApplication();
  EXPECT_EQ(form_->runs, 1);
  EXPECT_EQ(
      form_->Memo1.Lines(),
      (std::vector<std::string>{"正在准备解压...", "开始解压文件到: C:\\out\\", "已解压: a.txt"}));
  EXPECT_TRUE(form_->Timer1.Enabled());  // not disabled by the tick
  EXPECT_EQ(form_->Button1.Caption(), "开始解压");
  // The timer's interval is 1000 ms. The bounds allow for some delay but would catch a window that
  // closes at once or only after a second tick.
  DWORD countdown = endedAt - form_->runEndedAt;
  EXPECT_GE(countdown, 900u);
  EXPECT_LE(countdown, 1800u);
  EXPECT_TRUE(app_.dialogs.empty());
}

TEST_F(StubFormTest, MessageBoxDuringTheRunIsOwnedByTheWindowAndStartsNoSecondRun) {
  form_->script = [](TScriptedStubForm& form) {
    form.ShowMessageBox("错误：找不到配置元数据！");
    form.PumpPendingMessages();
  };
  RunApplication();
  EXPECT_EQ(form_->runs, 1);
  ASSERT_EQ(app_.dialogs.size(), 1u);
  EXPECT_EQ(app_.dialogs[0].owner, form_->Handle());
  EXPECT_EQ(app_.dialogs[0].content, L"错误：找不到配置元数据！");
  EXPECT_FALSE(app_.dialogs[0].anyIcon);
  // ShowModalDialog disables the thread's windows while the box is open.
  EXPECT_FALSE(app_.dialogs[0].mainFormEnabled);
}

TEST_F(StubFormTest, RunThatRaisesLeavesTheWindowOpenWithItsLogAndNoCountdown) {
  form_->script = [this](TScriptedStubForm& form) {
    form.AppendLogLine("已解压: a.txt");
    // No countdown starts after a run that raises, so without this request the loop would not end.
    // It has to come before the throw.
    CloseLater(2000);
    throw runtime::EReadError("Stream read error");
  };
  DWORD start = GetTickCount();
  DWORD endedAt = RunApplication();
  EXPECT_EQ(form_->runs, 1);
  ASSERT_EQ(app_.dialogs.size(), 1u);
  EXPECT_EQ(app_.dialogs[0].content, kReadErrorContent);
  EXPECT_TRUE(app_.dialogs[0].errorIcon);
  // HandleEventException takes the topmost state away for the length of the error dialog, or the
  // form could cover it.
  EXPECT_FALSE(app_.dialogs[0].mainFormTopmost);
  EXPECT_FALSE(form_->Timer1.Enabled());
  EXPECT_EQ(form_->Memo1.Lines(), (std::vector<std::string>{"已解压: a.txt"}));
  // Only the close request ended it.
  EXPECT_GE(endedAt - start, 1900u);
  EXPECT_TRUE(app_.halts.empty());
}

TEST_F(StubFormTest, CloseRequestDuringTheRunLetsItFinishAndEndsRightAfter) {
  form_->script = [](TScriptedStubForm& form) {
    form.AppendLogLine("已解压: a.txt");
    // The pump inside the run handles this request and marks the application terminated, yet the
    // script goes on to its last line. Run() sees the mark once the dispatch returns, so the loop
    // ends without the one-second countdown.
    PostMessageW(form.Handle(), WM_CLOSE, 0, 0);
    form.PumpPendingMessages();
    form.AppendLogLine("已解压: b.txt");
    form.AppendLogLine(testsupport::CompletionLine(2));
  };
  DWORD endedAt = RunApplication();
  EXPECT_TRUE(app_.Terminated());
  EXPECT_EQ(form_->Memo1.Lines().size(), 3u);
  EXPECT_TRUE(form_->Timer1.Enabled());
  EXPECT_LT(endedAt - form_->runEndedAt, 500u);
}

TEST_F(StubFormTest, CloseRequestDuringARunThatRaisesShowsNoDialog) {
  form_->script = [](TScriptedStubForm& form) {
    PostMessageW(form.Handle(), WM_CLOSE, 0, 0);
    form.PumpPendingMessages();
    // With the application already terminated, ShowErrorDialog returns before it builds a dialog,
    // so the exception passes without a word.
    throw runtime::Edecompressionerror("data error");
  };
  RunApplication();
  EXPECT_TRUE(app_.Terminated());
  EXPECT_TRUE(app_.dialogs.empty());
  EXPECT_TRUE(app_.halts.empty());
}

TEST_F(StubFormTest, ButtonClickRunsWithTheButtonDisabledAndKeepsTheTimerOff) {
  // Called directly and not from the message loop, so an exception comes straight back to the
  // test. After a run that returns, the caption is restored but the button stays disabled.
  form_->Button1Click();
  EXPECT_EQ(form_->runs, 1);
  EXPECT_EQ(form_->captionDuringRun, "解压中...");
  EXPECT_EQ(form_->Button1.Caption(), "开始解压");
  EXPECT_FALSE(form_->Button1.Enabled());
  EXPECT_FALSE(form_->Timer1.Enabled());

  // A run that raises leaves the extracting caption.
  form_->script = [](TScriptedStubForm&) { throw runtime::EReadError("Stream read error"); };
  EXPECT_THROW(form_->Button1Click(), runtime::EReadError);
  EXPECT_EQ(form_->Button1.Caption(), "解压中...");
}

TEST_F(StubFormTest, RedrawNowPutsPendingLinesIntoTheBox) {
  form_->ShowCentred(SW_SHOWNORMAL);
  for (int i = 0; i < 5; ++i) form_->AppendLogLine("已解压: " + std::to_string(i));
  form_->RedrawNow();
  HWND edit = form_->Memo1.Handle();
  // The edit box's own idea of its text, not going through the memo.
  wchar_t text[256] = {};
  // Calls the window class's own procedure, past any set on this window alone, so the answer is
  // what the edit control itself holds and not what the memo may still keep back. Lines are joined
  // with CR LF, with none after the last.
  CallWindowProcW(reinterpret_cast<WNDPROC>(GetClassLongPtrW(edit, GCLP_WNDPROC)), edit, WM_GETTEXT,
                  256, reinterpret_cast<LPARAM>(text));
  EXPECT_STREQ(text, L"已解压: 0\r\n已解压: 1\r\n已解压: 2\r\n已解压: 3\r\n已解压: 4");
  // Raising the window must not cost it its topmost state.
  form_->RaiseWindow();
  EXPECT_TRUE(GetWindowLongW(form_->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
}

}  // namespace

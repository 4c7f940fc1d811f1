// The application, its forms and its error reporting on real windows.
#include "toolkit/application.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <new>

#include "runtime/exceptions.h"
#include "runtime/utf.h"
#include "tests/toolkit/test_application.h"
#include "tests/toolkit/test_forms.h"
#include "toolkit/button.h"
#include "toolkit/dpi.h"
#include "toolkit/memo.h"
#include "toolkit/timer.h"

namespace {

using toolkit_test::PumpUntil;
using toolkit_test::TTestApplication;
using toolkit_test::TTestForm;
using toolkit_test::TThrowingForm;

class ApplicationTest : public toolkit_test::ToolkitWindowTest {};

TEST_F(ApplicationTest, FormHasTheSettingsOfTheStubWindow) {
  TThrowingForm* form = ShowForm();
  HWND window = form->Handle();
  LONG style = GetWindowLongW(window, GWL_STYLE);
  LONG exStyle = GetWindowLongW(window, GWL_EXSTYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_THICKFRAME);
  EXPECT_FALSE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_TRUE(exStyle & WS_EX_TOPMOST);
  EXPECT_TRUE(exStyle & WS_EX_APPWINDOW);
  EXPECT_EQ(GetWindow(window, GW_OWNER), nullptr);
  EXPECT_EQ(form->Caption(), "测试窗口");

  const int dpi = toolkit::SystemDpi();
  RECT client;
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, toolkit::ScaleForDpi(400, dpi));
  EXPECT_EQ(client.bottom, toolkit::ScaleForDpi(300, dpi));

  RECT bounds;
  GetWindowRect(window, &bounds);
  EXPECT_NEAR((bounds.left + bounds.right) / 2, GetSystemMetrics(SM_CXSCREEN) / 2, 1);
  EXPECT_NEAR((bounds.top + bounds.bottom) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 1);

  // The memo fills the client area, follows a resize and holds the focus.
  RECT memo;
  GetWindowRect(form->Memo1.Handle(), &memo);
  MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&memo), 2);
  EXPECT_EQ(memo.left, 0);
  EXPECT_EQ(memo.top, 0);
  EXPECT_EQ(memo.right, client.right);
  EXPECT_EQ(memo.bottom, client.bottom);
  EXPECT_EQ(GetFocus(), form->Memo1.Handle());
  SetWindowPos(window, nullptr, 0, 0, 700, 500, SWP_NOMOVE | SWP_NOZORDER);
  GetClientRect(window, &client);
  GetClientRect(form->Memo1.Handle(), &memo);
  RECT memoOuter;
  GetWindowRect(form->Memo1.Handle(), &memoOuter);
  EXPECT_EQ(memoOuter.right - memoOuter.left, client.right);
  EXPECT_EQ(memoOuter.bottom - memoOuter.top, client.bottom);
}

TEST_F(ApplicationTest, ActivationFiresOnceForTheFocusedFormOnly) {
  TThrowingForm* form = ShowForm();
  ASSERT_EQ(form->activations, 1);

  // Focus leaving for a window that is not one of the application's (as a system dialog or
  // another program's window) and coming back does not fire the event again.
  HWND foreign = CreateWindowExW(0, L"STATIC", L"foreign", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                 200, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(foreign, nullptr);
  SetForegroundWindow(foreign);
  SetFocus(foreign);
  PumpUntil([] { return false; }, 100);
  SetForegroundWindow(form->Handle());
  SetFocus(form->Memo1.Handle());
  PumpUntil([&] { return GetFocus() == form->Memo1.Handle(); });
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(form->activations, 1);
  DestroyWindow(foreign);

  // A second form of the application takes the focused form over; going back is a change again.
  TThrowingForm* second = app_.CreateForm<TThrowingForm>();
  second->ShowCentred(SW_SHOWNORMAL);
  SetForegroundWindow(second->Handle());
  PumpUntil([&] { return second->activations == 1; });
  EXPECT_EQ(second->activations, 1);
  SetForegroundWindow(form->Handle());
  SetActiveWindow(form->Handle());
  PumpUntil([&] { return form->activations == 2; });
  EXPECT_EQ(form->activations, 2);
  EXPECT_EQ(second->activations, 1);
}

TEST_F(ApplicationTest, ExceptionInAHandlerReachesTheErrorDialogAndTheProgramCarriesOn) {
  TThrowingForm* form = ShowForm();
  const struct {
    const char* name;
    std::function<void()> throwIt;
    const wchar_t* content;
  } cases[] = {
      {"runtime exception", [] { throw runtime::Edecompressionerror("data error"); },
       L"data error.\r\n\r\nPress OK to ignore and risk data corruption.\r\n"
       L"Press Abort to kill the program."},
      {"allocation failure", [] { throw std::bad_alloc(); },
       L"Out of memory.\r\n\r\nPress OK to ignore and risk data corruption.\r\n"
       L"Press Abort to kill the program."},
      {"anything else", [] { throw 42; },
       L"Unknown exception.\r\n\r\nPress OK to ignore and risk data corruption.\r\n"
       L"Press Abort to kill the program."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app_.dialogs.clear();
    form->throwIt = c.throwIt;
    form->handledAfter = false;
    // Through DispatchMessageW, as from the message loop.
    PostMessageW(form->Handle(), TThrowingForm::kThrowMessage, 0, 0);
    PumpUntil([&] { return !app_.dialogs.empty(); });
    ASSERT_EQ(app_.dialogs.size(), 1u);
    const auto& dialog = app_.dialogs[0];
    EXPECT_EQ(dialog.content, c.content);
    EXPECT_TRUE(dialog.errorIcon);
    EXPECT_EQ(dialog.owner, form->Handle());
    EXPECT_EQ(dialog.title, toolkit::DialogTitle());
    ASSERT_EQ(dialog.buttons.size(), 2u);
    EXPECT_EQ(dialog.nesting, 1u);
    EXPECT_FALSE(form->handledAfter);
  }
  EXPECT_EQ(app_.NestingCount(), 0u);
  EXPECT_TRUE(app_.halts.empty());
  // The form still works: the window answers and a later message is handled normally.
  form->throwIt = [] {};
  EXPECT_EQ(SendMessageW(form->Handle(), TThrowingForm::kThrowMessage, 0, 0), 1);
  EXPECT_TRUE(form->handledAfter);
}

// A memo whose window throws on the form's throw message: a control's own guard.
class TThrowingMemo : public toolkit::TMemo {
 public:
  using toolkit::TMemo::TMemo;

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == TThrowingForm::kThrowMessage) throw runtime::EReadError("Stream read error");
    return toolkit::TMemo::HandleMessage(message, wParam, lParam);
  }
};

class TFormWithThrowingMemo : public TThrowingForm {
 public:
  explicit TFormWithThrowingMemo(toolkit::TApplication& application)
      : TThrowingForm(application), Memo2(*this) {}
  TThrowingMemo Memo2;
};

TEST_F(ApplicationTest, FormsAndControlsReportToTheirOwnApplicationWhateverOthersComeAndGo) {
  TFormWithThrowingMemo* form = app_.CreateForm<TFormWithThrowingMemo>();
  form->throwIt = [] { throw runtime::EReadError("Stream read error"); };
  const HWND windows[] = {form->Handle(), form->Memo2.Handle()};
  for (bool otherAlive : {true, false}) {
    // Another application made after this one, alive or already gone again.
    auto other = std::make_unique<TTestApplication>();
    other->Initialize();
    if (!otherAlive) other.reset();
    for (HWND window : windows) {
      SCOPED_TRACE(std::string(otherAlive ? "other alive, " : "other gone, ") +
                   (window == form->Handle() ? "form" : "control"));
      app_.dialogs.clear();
      SendMessageW(window, TThrowingForm::kThrowMessage, 0, 0);
      ASSERT_EQ(app_.dialogs.size(), 1u);
      EXPECT_EQ(app_.dialogs[0].content,
                L"Stream read error.\r\n\r\nPress OK to ignore and risk data corruption.\r\n"
                L"Press Abort to kill the program.");
      if (other) {
        EXPECT_TRUE(other->dialogs.empty());
      }
    }
  }
}

TEST_F(ApplicationTest, ErrorDialogTakesTopmostAwayAndDisablesTheWindowsWhileOpen) {
  TThrowingForm* form = ShowForm();
  form->throwIt = [] { throw runtime::EReadError("Stream read error"); };
  SendMessageW(form->Handle(), TThrowingForm::kThrowMessage, 0, 0);
  ASSERT_EQ(app_.dialogs.size(), 1u);
  EXPECT_FALSE(app_.dialogs[0].mainFormTopmost);
  EXPECT_FALSE(app_.dialogs[0].mainFormEnabled);
  // Afterwards: topmost again, enabled, focus given back.
  EXPECT_TRUE(GetWindowLongW(form->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_TRUE(IsWindowEnabled(form->Handle()));
  EXPECT_EQ(GetFocus(), form->Memo1.Handle());
  // Not moved or resized.
  RECT before, after;
  GetWindowRect(form->Handle(), &before);
  SendMessageW(form->Handle(), TThrowingForm::kThrowMessage, 0, 0);
  GetWindowRect(form->Handle(), &after);
  EXPECT_TRUE(EqualRect(&before, &after));
}

TEST_F(ApplicationTest, AbortEndsTheProgramWithExitCodeZeroAndSilencesFurtherDialogs) {
  TThrowingForm* form = ShowForm();
  form->throwIt = [] { throw runtime::EReadError("Stream read error"); };
  app_.answers = {toolkit::kAbortButtonId};
  SendMessageW(form->Handle(), TThrowingForm::kThrowMessage, 0, 0);
  ASSERT_EQ(app_.halts.size(), 1u);
  EXPECT_EQ(app_.halts[0], 0);
  EXPECT_TRUE(app_.MessagesOff());
  SendMessageW(form->Handle(), TThrowingForm::kThrowMessage, 0, 0);
  EXPECT_EQ(app_.dialogs.size(), 1u);
}

TEST_F(ApplicationTest, OkAndCancelBothContinue) {
  TThrowingForm* form = ShowForm();
  form->throwIt = [] { throw runtime::EReadError("Stream read error"); };
  app_.answers = {toolkit::kOkButtonId, toolkit::kCancelId};
  SendMessageW(form->Handle(), TThrowingForm::kThrowMessage, 0, 0);
  SendMessageW(form->Handle(), TThrowingForm::kThrowMessage, 0, 0);
  EXPECT_EQ(app_.dialogs.size(), 2u);
  EXPECT_TRUE(app_.halts.empty());
  EXPECT_FALSE(app_.MessagesOff());
}

TEST_F(ApplicationTest, SecondExceptionWhileTheDialogIsOpenEndsTheProgram) {
  TThrowingForm* form = ShowForm();
  form->throwIt = [] { throw runtime::EReadError("Stream read error"); };
  // A message handled inside the open dialog throws as well.
  app_.whileShown = [&] { SendMessageW(form->Handle(), TThrowingForm::kThrowMessage, 0, 0); };
  SendMessageW(form->Handle(), TThrowingForm::kThrowMessage, 0, 0);
  EXPECT_EQ(app_.dialogs.size(), 1u);
  ASSERT_EQ(app_.halts.size(), 1u);
  EXPECT_EQ(app_.halts[0], 0);
}

TEST_F(ApplicationTest, NoDialogOnceTerminationIsRequestedOrBeforeInitialisation) {
  TThrowingForm* form = ShowForm();
  form->throwIt = [] { throw runtime::EReadError("Stream read error"); };
  form->Close();  // the main form: requests termination
  EXPECT_TRUE(app_.Terminated());
  SendMessageW(form->Handle(), TThrowingForm::kThrowMessage, 0, 0);
  EXPECT_TRUE(app_.dialogs.empty());
  EXPECT_TRUE(app_.halts.empty());

  TTestApplication uninitialised;
  uninitialised.HandleEventException(runtime::EReadError("Stream read error"));
  EXPECT_TRUE(uninitialised.dialogs.empty());
}

TEST_F(ApplicationTest, MessageBoxIsModalAndNormalisesLineBreaks) {
  TThrowingForm* form = ShowForm();
  app_.ShowMessageBox("第一行\n第二行\r第三行");
  ASSERT_EQ(app_.dialogs.size(), 1u);
  const auto& dialog = app_.dialogs[0];
  EXPECT_EQ(dialog.content, L"第一行\r\n第二行\r\n第三行");
  EXPECT_EQ(dialog.owner, form->Handle());
  EXPECT_FALSE(dialog.anyIcon);
  EXPECT_FALSE(dialog.mainInstruction);
  EXPECT_TRUE(dialog.flags & TDF_ALLOW_DIALOG_CANCELLATION);
  ASSERT_EQ(dialog.buttons.size(), 1u);
  EXPECT_EQ(dialog.buttons[0].first, 1);
  EXPECT_FALSE(dialog.mainFormEnabled);
  EXPECT_TRUE(dialog.mainFormTopmost);  // only the error dialog takes it away
  EXPECT_TRUE(IsWindowEnabled(form->Handle()));
  EXPECT_EQ(GetActiveWindow(), form->Handle());
  EXPECT_EQ(GetFocus(), form->Memo1.Handle());
  // A NUL is shown, not taken for the end of the text.
  app_.ShowMessageBox(std::string("Unable to create file \"C:\\x\0y\": Invalid name", 44));
  ASSERT_EQ(app_.dialogs.size(), 2u);
  EXPECT_EQ(app_.dialogs[1].content, L"Unable to create file \"C:\\x\xFFFDy\": Invalid name");
}

TEST_F(ApplicationTest, TimerTicksThroughTheMessageLoopAndClosingTheMainFormEndsRun) {
  TThrowingForm* form = app_.CreateForm<TThrowingForm>();
  int ticks = 0;
  DWORD enabledAt = 0, firstTick = 0;
  form->onActivate = [&] {
    enabledAt = GetTickCount();
    form->Timer1.SetEnabled(true);
  };
  form->Timer1.OnTimer = [&] {
    if (++ticks == 1) firstTick = GetTickCount();
    form->Close();
  };
  app_.Run();
  EXPECT_EQ(ticks, 1);
  EXPECT_TRUE(app_.Terminated());
  EXPECT_EQ(form->Timer1.Interval(), 1000u);
  DWORD elapsed = firstTick - enabledAt;
  EXPECT_GE(elapsed, 900u);
  EXPECT_LE(elapsed, 1600u);
  // The window is still there until the application goes away.
  EXPECT_TRUE(IsWindow(form->Handle()));
}

TEST_F(ApplicationTest, ProcessMessagesHandlesWhatIsWaitingAndReturns) {
  TThrowingForm* form = ShowForm();
  int handled = 0;
  form->throwIt = [&] { ++handled; };
  for (int i = 0; i < 3; ++i) PostMessageW(form->Handle(), TThrowingForm::kThrowMessage, 0, 0);
  app_.ProcessMessages();
  EXPECT_EQ(handled, 3);
  // A close request handled there is recorded, nothing more.
  PostMessageW(form->Handle(), WM_CLOSE, 0, 0);
  app_.ProcessMessages();
  EXPECT_TRUE(app_.Terminated());
  EXPECT_TRUE(IsWindowVisible(form->Handle()));
}

// Presses a button of the task dialog that this process opens, from another thread, and records
// the dialog's texts as a person would see them.
class TDialogPresser {
 public:
  explicit TDialogPresser(int button) : button_(button) {
    thread_ = CreateThread(nullptr, 0, &Run, this, 0, nullptr);
  }
  ~TDialogPresser() {
    WaitForSingleObject(thread_, 10000);
    CloseHandle(thread_);
  }
  std::wstring title;
  std::vector<std::wstring> texts;

 private:
  static BOOL CALLBACK Find(HWND window, LPARAM param) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    if (processId == GetCurrentProcessId() && wcscmp(className, L"#32770") == 0 &&
        IsWindowVisible(window)) {
      *reinterpret_cast<HWND*>(param) = window;
      return FALSE;
    }
    return TRUE;
  }
  static BOOL CALLBACK Collect(HWND window, LPARAM param) {
    wchar_t text[512] = {};
    SendMessageTimeoutW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), 0, 2000, nullptr);
    reinterpret_cast<TDialogPresser*>(param)->texts.push_back(text);
    return TRUE;
  }
  static DWORD WINAPI Run(void* param) {
    auto* self = static_cast<TDialogPresser*>(param);
    HWND dialog = nullptr;
    for (int i = 0; i < 200 && !dialog; ++i) {
      Sleep(25);
      EnumWindows(&Find, reinterpret_cast<LPARAM>(&dialog));
    }
    if (!dialog) return 1;
    wchar_t title[256] = {};
    SendMessageTimeoutW(dialog, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(title), 0, 2000, nullptr);
    self->title = title;
    EnumChildWindows(dialog, &Collect, reinterpret_cast<LPARAM>(self));
    PostMessageW(GetDlgItem(dialog, self->button_), BM_CLICK, 0, 0);
    return 0;
  }

  int button_;
  HANDLE thread_;
};

TEST_F(ApplicationTest, RealDialogsGiveActivationAndFocusBackToTheWindow) {
  TThrowingForm* form = ShowForm();
  app_.realDialogs = true;
  {
    TDialogPresser presser(toolkit::kOkButtonId);
    app_.ShowMessageBox("第一行\n第二行");
    EXPECT_EQ(presser.title, toolkit::DialogTitle());
    EXPECT_NE(std::find(presser.texts.begin(), presser.texts.end(), L"第一行\r\n第二行"),
              presser.texts.end());
    EXPECT_NE(std::find(presser.texts.begin(), presser.texts.end(), L"确定(&O)"),
              presser.texts.end());
  }
  PumpUntil([] { return false; }, 200);
  EXPECT_TRUE(IsWindowEnabled(form->Handle()));
  EXPECT_EQ(GetActiveWindow(), form->Handle());
  EXPECT_EQ(GetFocus(), form->Memo1.Handle());

  form->throwIt = [] { throw runtime::Edecompressionerror("data error"); };
  {
    TDialogPresser presser(toolkit::kOkButtonId);
    SendMessageW(form->Handle(), TThrowingForm::kThrowMessage, 0, 0);
    EXPECT_NE(std::find(presser.texts.begin(), presser.texts.end(), L"中止"), presser.texts.end());
  }
  PumpUntil([] { return false; }, 200);
  EXPECT_TRUE(app_.halts.empty());
  EXPECT_TRUE(GetWindowLongW(form->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_EQ(GetActiveWindow(), form->Handle());
  EXPECT_EQ(GetFocus(), form->Memo1.Handle());
  EXPECT_EQ(form->activations, 1);  // coming back from the dialogs fired nothing
}

// Refuses the creation of windows of one class on this thread while it lives (a CBT hook), as
// the system does when it cannot make a window.
class TRefusedWindowClass {
 public:
  explicit TRefusedWindowClass(const wchar_t* className) {
    refused_ = className;
    hook_ = SetWindowsHookExW(WH_CBT, &Hook, nullptr, GetCurrentThreadId());
  }
  ~TRefusedWindowClass() {
    if (hook_) UnhookWindowsHookEx(hook_);
    refused_ = nullptr;
  }
  bool Active() const { return hook_ != nullptr; }

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
      const wchar_t* className = reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs->lpszClass;
      if (!IS_INTRESOURCE(className) && lstrcmpiW(className, refused_) == 0) return 1;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
  }
  static inline const wchar_t* refused_ = nullptr;
  HHOOK hook_ = nullptr;
};

class TFormWithButton : public TTestForm {
 public:
  explicit TFormWithButton(toolkit::TApplication& application)
      : TTestForm(application), Button1(*this, "开始解压") {}
  toolkit::TButton Button1;
};

BOOL CALLBACK CountWindow(HWND, LPARAM counter) {
  ++*reinterpret_cast<int*>(counter);
  return TRUE;
}

int CountThreadWindows() {
  int count = 0;
  EnumThreadWindows(GetCurrentThreadId(), &CountWindow, reinterpret_cast<LPARAM>(&count));
  return count;
}

TEST_F(ApplicationTest, AWindowThatCannotBeCreatedIsAToolkitErrorAndLeavesNoWindowBehind) {
  for (const wchar_t* className : {L"TSfxForm", L"EDIT", L"BUTTON"}) {
    std::string name = runtime::FromWide(className);
    SCOPED_TRACE(name);
    TTestApplication app;
    app.Initialize();
    const int windowsBefore = CountThreadWindows();
    TRefusedWindowClass refused(className);
    ASSERT_TRUE(refused.Active());
    try {
      app.CreateForm<TFormWithButton>();
      ADD_FAILURE() << "the form was made without its " << name << " window";
    } catch (const toolkit::EWindowError& error) {
      EXPECT_EQ(error.Message().rfind("Unable to create window \"" + name + "\"", 0), 0u)
          << error.Message();
    }
    EXPECT_EQ(app.MainForm(), nullptr);
    EXPECT_EQ(CountThreadWindows(), windowsBefore) << "a window of the failed form stayed";
  }
}

}  // namespace

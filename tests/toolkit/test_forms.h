// A form to test the toolkit on real windows (a memo filling it, a timer, a message that throws
// what the test says) and the fixture that shows one, with the test application behind it.
#ifndef SFX_TESTS_TOOLKIT_TEST_FORMS_H_
#define SFX_TESTS_TOOLKIT_TEST_FORMS_H_

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>

#include "tests/toolkit/test_application.h"
#include "toolkit/form.h"
#include "toolkit/memo.h"
#include "toolkit/timer.h"

namespace toolkit_test {

inline toolkit::TFormSettings TopmostSettings() {
  toolkit::TFormSettings settings;
  settings.caption = "测试窗口";
  settings.stayOnTop = true;
  settings.minimizeBox = false;
  settings.maximizeBox = false;
  return settings;
}

class TTestForm : public toolkit::TForm {
 public:
  explicit TTestForm(toolkit::TApplication& application,
                     const toolkit::TFormSettings& settings = TopmostSettings())
      : toolkit::TForm(application, settings), Memo1(*this), Timer1(*this) {
    Memo1.SetAlign(toolkit::TAlign::kClient);
    OnActivate = [this] {
      ++activations;
      if (onActivate) onActivate();
    };
  }
  ~TTestForm() override { DestroyHandle(); }

  toolkit::TMemo Memo1;
  toolkit::TTimer Timer1;
  int activations = 0;
  std::function<void()> onActivate;
};

// Sends a message that the form handles by throwing what throwIt throws.
class TThrowingForm : public TTestForm {
 public:
  using TTestForm::TTestForm;
  static constexpr UINT kThrowMessage = WM_APP + 7;
  std::function<void()> throwIt;
  bool handledAfter = false;
  // Sees every message of the form first.
  std::function<void(UINT message, WPARAM wParam)> onMessage;

 protected:
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (onMessage) onMessage(message, wParam);
    if (message == kThrowMessage) {
      throwIt();
      handledAfter = true;
      return 1;
    }
    return TTestForm::HandleMessage(message, wParam, lParam);
  }
};

class ToolkitWindowTest : public testing::Test {
 protected:
  void SetUp() override { app_.Initialize(); }

  // A new form of the test application, shown and activated.
  TThrowingForm* ShowForm() {
    TThrowingForm* form = app_.CreateForm<TThrowingForm>();
    form->ShowCentred(SW_SHOWNORMAL);
    SetForegroundWindow(form->Handle());
    PumpUntil([&] { return form->activations > 0; });
    return form;
  }

  TTestApplication app_;
};

}  // namespace toolkit_test

#endif  // SFX_TESTS_TOOLKIT_TEST_FORMS_H_

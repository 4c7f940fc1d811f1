// The stub's window, TStubForm: its components, its five handlers and the services an
// extraction run uses. Its only instance, StubForm, is the application's main form.
#ifndef SFX_UNITSTUBS_UNITSTUBS_H_
#define SFX_UNITSTUBS_UNITSTUBS_H_

#include <cstdint>
#include <string>

#include "payload/run_host.h"
#include "runtime/com_initialization.h"
#include "toolkit/application.h"
#include "toolkit/button.h"
#include "toolkit/form.h"
#include "toolkit/memo.h"
#include "toolkit/timer.h"

namespace unitstubs {

inline constexpr const char* kStubCaption = "自解压程序";
inline constexpr const char* kStartCaption = "开始解压";
inline constexpr const char* kExtractingCaption = "解压中...";
inline constexpr int kButtonDesignHeight = 41;

// Created hidden by TApplication::CreateForm, which then runs FormCreate; shown by
// TApplication::Run. The run starts at the form's first activation (FormActivate) and the window
// closes itself one timer interval after the run has returned normally. An exception from the run
// passes through the handlers to the toolkit's error reporting.
class TStubForm : public toolkit::TForm, public payload::TRunHost {
 public:
  explicit TStubForm(toolkit::TApplication& application);
  ~TStubForm() override;

  // Components, in creation order (also the tab order).
  toolkit::TMemo Memo1;      // the progress log
  toolkit::TButton Button1;  // never shown
  toolkit::TTimer Timer1;    // disabled until a run has returned

  void FormCreate();
  void FormActivate();
  void FormDestroy();
  void Button1Click();
  void Timer1Timer();

  // The extraction run on the program's own file. Virtual so that a test can stand in for it.
  virtual void RunExtraction();

  // payload::TWindowServices
  void AppendLogLine(const std::string& line) override;
  void ShowMessageBox(const std::string& message) override;
  void RaiseWindow() override;
  void RedrawNow() override;
  void PumpPendingMessages() override;

  // payload::TShellSteps. The folder chooser is owned by this window; the shortcuts and the
  // launch are payload's steps on the Windows shell.
  std::string ChooseTargetDir() override;
  void CreateShortcuts(const std::string& targetDir, const std::string& runTarget,
                       const std::string& shortcutName, int32_t options) override;
  void LaunchRunTarget(const std::string& targetDir, const std::string& runTarget) override;

 private:
  // FormCreate's initialisation of COM, which FormDestroy gives back.
  runtime::TUniqueComInitialization comInitialization_;
  // When PumpPendingMessages last handled the waiting messages; 0 before the first time.
  DWORD lastPumpTick_ = 0;
  bool pumpedBefore_ = false;
};

// The program's window once the program main has created it.
extern TStubForm* StubForm;

}  // namespace unitstubs

#endif  // SFX_UNITSTUBS_UNITSTUBS_H_

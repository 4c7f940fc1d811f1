#include "unitstubs/unitstubs.h"

#include "payload/extraction_run.h"
#include "payload/shell_steps.h"
#include "runtime/executable_path.h"
#include "runtime/file_system.h"
#include "runtime/system_api.h"
#include "shell/folder_chooser.h"
#include "shell/shell_platform.h"

namespace unitstubs {

TStubForm* StubForm = nullptr;

namespace {

toolkit::TFormSettings StubFormSettings() {
  toolkit::TFormSettings settings;
  settings.caption = kStubCaption;
  settings.clientWidth = 400;
  settings.clientHeight = 300;
  settings.stayOnTop = true;
  settings.minimizeBox = false;
  settings.maximizeBox = false;
  return settings;
}

// Pumping costs several round trips to the window system even when nothing waits; between
// entries it is done at most this often, well below anything a person notices.
constexpr DWORD kPumpIntervalMs = 15;

// The handlers reach the events through one callable type: a lambda each would bring its own
// copy of std::function's management code into the stub.
struct THandler {
  void (*call)(TStubForm&);
  TStubForm* form;
  void operator()() const { call(*form); }
};

template <void (TStubForm::*kHandler)()>
THandler HandlerOf(TStubForm* form) {
  return {[](TStubForm& target) { (target.*kHandler)(); }, form};
}

}  // namespace

TStubForm::TStubForm(toolkit::TApplication& application)
    : toolkit::TForm(application, StubFormSettings()),
      Memo1(*this),
      Button1(*this, kStartCaption),
      Timer1(*this) {
  Memo1.SetAlign(toolkit::TAlign::kClient);
  Button1.SetAlign(toolkit::TAlign::kBottom);
  Button1.SetDesignHeight(kButtonDesignHeight);
  OnCreate = HandlerOf<&TStubForm::FormCreate>(this);
  OnActivate = HandlerOf<&TStubForm::FormActivate>(this);
  OnDestroy = HandlerOf<&TStubForm::FormDestroy>(this);
  Button1.OnClick = HandlerOf<&TStubForm::Button1Click>(this);
  Timer1.OnTimer = HandlerOf<&TStubForm::Timer1Timer>(this);
}

TStubForm::~TStubForm() {
  // The window goes before the members that its handlers use.
  DestroyHandle();
}

void TStubForm::FormCreate() {
  // COM is initialised already (program start-up); this adds one count, which FormDestroy takes
  // back. A failure is not reported; the guard then has nothing to give back.
  comInitialization_ = runtime::InitializeCom();
}

void TStubForm::FormActivate() {
  RaiseWindow();
  RunExtraction();
  Button1.SetCaption(kStartCaption);
  Timer1.SetEnabled(true);
}

void TStubForm::FormDestroy() { comInitialization_.Reset(); }

void TStubForm::Button1Click() {
  Button1.SetEnabled(false);
  Button1.SetCaption(kExtractingCaption);
  RunExtraction();
  Button1.SetCaption(kStartCaption);
}

void TStubForm::Timer1Timer() { Close(); }

void TStubForm::RunExtraction() {
  payload::RunExtractionFromFile(*this, runtime::ExecutablePath(), runtime::SystemFileSystem());
}

void TStubForm::AppendLogLine(const std::string& line) { Memo1.AppendLine(line); }

void TStubForm::ShowMessageBox(const std::string& message) {
  Application().ShowMessageBox(message);
}

void TStubForm::RaiseWindow() {
  SetWindowPos(Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TStubForm::RedrawNow() {
  FlushPendingUpdates();
  RedrawWindow(Handle(), nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void TStubForm::PumpPendingMessages() {
  DWORD now = GetTickCount();
  if (pumpedBefore_ && now - lastPumpTick_ < kPumpIntervalMs) return;
  Application().ProcessMessages();
  // Counted from the pump's end, so a long repaint is not followed by another at once.
  lastPumpTick_ = GetTickCount();
  pumpedBefore_ = true;
}

std::string TStubForm::ChooseTargetDir() {
  FlushPendingUpdates();
  return shell::ChooseTargetDir(Handle(), *this);
}

void TStubForm::CreateShortcuts(const std::string& targetDir, const std::string& runTarget,
                                const std::string& shortcutName, int32_t options) {
  shell::TSystemShellPlatform platform;
  payload::CreateShortcuts(*this, platform, *this, targetDir, runTarget, shortcutName, options);
}

void TStubForm::LaunchRunTarget(const std::string& targetDir, const std::string& runTarget) {
  shell::TSystemShellPlatform platform;
  payload::LaunchRunTarget(*this, platform, *this, targetDir, runTarget);
}

}  // namespace unitstubs

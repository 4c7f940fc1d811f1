// The real stub when its window or its log box cannot be created: a hook in the program's thread
// (tests/e2e/support/refuse_window.c) refuses the window, as the system does when it cannot make
// one. The program reports it in the error dialog and ends; it never waits unseen.
#include <string>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

struct TRefusal {
  const char* name;
  const char* hookProcedure;  // exported by refuse_window.dll
  const char* windowClass;
};

void PrintTo(const TRefusal& refusal, std::ostream* out) { *out << refusal.name; }

class StartupFailureTest : public TE2ETest, public ::testing::WithParamInterface<TRefusal> {
 protected:
  void TearDown() override {
    if (hook_) UnhookWindowsHookEx(hook_);
    if (module_) FreeLibrary(module_);
    TE2ETest::TearDown();
  }

  HMODULE module_ = nullptr;
  HHOOK hook_ = nullptr;
};

TEST_P(StartupFailureTest, IsReportedAndTheProgramEnds) {
  const TRefusal& refusal = GetParam();
  TLayoutBuilder payload;
  payload.Metadata("", 0, "", OutUtf8()).Entry("a.txt", "never");
  windriver::TStartOptions options;
  options.suspended = true;
  Start(WriteSfx(payload.Build(StubBytes())), options);
  module_ = LoadLibraryW(windriver::FromHostPath(SFX_REFUSE_WINDOW_DLL).c_str());
  ASSERT_NE(module_, nullptr);
  auto procedure = reinterpret_cast<HOOKPROC>(
      reinterpret_cast<void*>(GetProcAddress(module_, refusal.hookProcedure)));
  ASSERT_NE(procedure, nullptr);
  hook_ = SetWindowsHookExW(WH_CBT, procedure, module_, Driver().ThreadId());
  ASSERT_NE(hook_, nullptr) << "error " << GetLastError();
  Driver().Resume();

  windriver::TDialogInfo dialog = ExpectDialog();
  ASSERT_TRUE(dialog.hwnd);
  EXPECT_EQ(dialog.title, "setup");
  EXPECT_TRUE(dialog.hasIcon);
  const std::string start = std::string("Unable to create window \"") + refusal.windowClass + "\"";
  EXPECT_EQ(dialog.content.rfind(start, 0), 0u) << dialog.content;
  EXPECT_NE(dialog.content.find(ErrorDialogContent("")), std::string::npos) << dialog.content;
  ASSERT_TRUE(dialog.Button(1));
  Driver().PressButton(dialog.hwnd, 1);
  ASSERT_TRUE(Driver().WaitForExit(kTimeoutMs)) << "the program went on without its window";
  EXPECT_EQ(Driver().ExitCode(), 0u);
  EXPECT_FALSE(ReadOut("a.txt")) << "a run started without the window";
}

INSTANTIATE_TEST_SUITE_P(Windows, StartupFailureTest,
                         ::testing::Values(TRefusal{"Form", "RefuseFormWindow@12", "TSfxForm"},
                                           TRefusal{"LogBox", "RefuseEditBox@12", "EDIT"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e

// A run without a preset target: the folder chooser, as a person uses it.
#include <filesystem>
#include <string>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

BOOL CALLBACK FindText(HWND child, LPARAM param) {
  auto* wanted = reinterpret_cast<std::pair<std::wstring, bool>*>(param);
  wchar_t text[256] = {};
  GetWindowTextW(child, text, 256);
  if (wanted->first == text) wanted->second = true;
  return !wanted->second;
}

bool ShowsText(HWND dialog, const std::wstring& text) {
  std::pair<std::wstring, bool> wanted{text, false};
  EnumChildWindows(dialog, FindText, reinterpret_cast<LPARAM>(&wanted));
  return wanted.second;
}

class FolderChoiceTest : public TE2ETest {
 protected:
  std::wstring WriteUnsetTarget() {
    TLayoutBuilder payload;
    payload.Metadata("", 0, "", "").Entry("a.txt", "chosen").Entry("sub/b.txt", "too");
    return WriteSfx(payload.Build(StubBytes()));
  }
};

TEST_F(FolderChoiceTest, ChosenFolderBecomesTheTarget) {
  std::filesystem::create_directories(Out());
  Start(WriteUnsetTarget());
  HWND chooser = Driver().WaitForFolderChooser(kTimeoutMs);
  ASSERT_TRUE(chooser);
  EXPECT_EQ(GetWindow(chooser, GW_OWNER), Driver().MainWindow());
  EXPECT_TRUE(ShowsText(chooser, L"请选择自解压的目标目录:"));
  std::string seen;
  ASSERT_TRUE(Driver().SelectFolder(chooser, Out(), &seen)) << "last selected: " << seen;
  Driver().PressButton(chooser, IDOK);

  windriver::TDialogInfo box = ExpectDialog();
  ASSERT_TRUE(box.hwnd);
  EXPECT_EQ(box.content, kFinishedBox);
  Lines expected = RunHeader();
  expected.insert(expected.end(), {"已解压: a.txt", "已解压: sub\\b.txt", CompletionLine(2)});
  EXPECT_EQ(Driver().LogLines(), expected);
  EXPECT_EQ(ReadOut("a.txt"), testsupport::ToBytes("chosen"));
  EXPECT_EQ(ReadOut("sub\\b.txt"), testsupport::ToBytes("too"));
  Driver().PressButton(box.hwnd, 1);
  ASSERT_TRUE(Driver().WaitForExit(kTimeoutMs));
  EXPECT_EQ(Driver().ExitCode(), 0u);
}

TEST_F(FolderChoiceTest, CancelLogsOneLineAndClosesAfterOneSecond) {
  Start(WriteUnsetTarget());
  HWND chooser = Driver().WaitForFolderChooser(kTimeoutMs);
  ASSERT_TRUE(chooser);
  Driver().PressButton(chooser, IDCANCEL);
  ASSERT_TRUE(Driver().WaitForExit(kTimeoutMs));
  EXPECT_EQ(Driver().LogLines(), Lines{"用户取消了解压。"});
  EXPECT_TRUE(Driver().SeenDialogs().empty()) << "no message box after a cancel";
  EXPECT_EQ(Driver().ExitCode(), 0u);
  ASSERT_TRUE(Driver().MsFromLastDialogToGone());
  EXPECT_GE(*Driver().MsFromLastDialogToGone(), 900);
  EXPECT_LE(*Driver().MsFromLastDialogToGone(), 3000);
  EXPECT_FALSE(std::filesystem::exists(Dir() + L"\\a.txt"));
}

}  // namespace
}  // namespace e2e

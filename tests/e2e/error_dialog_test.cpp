// Failed runs as a person sees them: the error dialog, what it does to the window, what is left.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

using windriver::TCancelBy;
using windriver::TDialogInfo;

class ErrorDialogTest : public TE2ETest {
 protected:
  // a.txt and b.txt good, c.bin breaks after kGoodBytes of its 30000, d.txt good after it.
  static constexpr size_t kGoodBytes = 20000;

  void SetUp() override {
    TE2ETest::SetUp();
    a_ = testsupport::ToBytes("first file\r\n");
    b_ = PseudoRandomBytes(5000, 2);
    c_ = PseudoRandomBytes(30000, 3);
  }

  std::wstring WriteCorruptThirdEntry() {
    TLayoutBuilder payload;
    payload.Metadata("", 0, "", runtime::FromWide(Out()))
        .Entry("a.txt", a_)
        .Entry("b.txt", b_)
        .EntryPacked("c.bin", static_cast<int64_t>(c_.size()), BrokenAfter(c_, kGoodBytes))
        .Entry("d.txt", "never");
    return WriteSfx(payload.Build(StubBytes()));
  }

  Lines TwoExtracted() const {
    Lines lines = RunHeader();
    lines.insert(lines.end(), {"已解压: a.txt", "已解压: b.txt"});
    return lines;
  }

  // What stays on disk after the failure in c.bin: the files before it, and nothing of c.bin,
  // not even a temporary file.
  void ExpectFilesOfTheFailedRun() {
    EXPECT_EQ(ReadOut("a.txt"), a_);
    EXPECT_EQ(ReadOut("b.txt"), b_);
    EXPECT_EQ(NamesIn(Out()), (std::vector<std::string>{"a.txt", "b.txt"}));
  }

  // The error dialog with this content, seen from outside.
  void ExpectErrorDialog(const TDialogInfo& dialog, const std::string& content) {
    EXPECT_EQ(dialog.title, "setup");
    EXPECT_EQ(dialog.content, content);
    EXPECT_EQ(dialog.mainInstruction, "");
    EXPECT_TRUE(dialog.hasIcon);
    ASSERT_EQ(dialog.buttons.size(), 2u);
    EXPECT_EQ(dialog.buttons[0].id, 1);
    EXPECT_EQ(dialog.buttons[0].caption, kOkCaption);
    EXPECT_TRUE(dialog.buttons[0].isDefault);
    EXPECT_EQ(dialog.buttons[1].id, 7);
    EXPECT_EQ(dialog.buttons[1].caption, kAbortCaption);
    EXPECT_FALSE(dialog.buttons[1].isDefault);
  }

  TBytes a_, b_, c_;
};

TEST_F(ErrorDialogTest, CorruptDataInTheThirdEntry) {
  Start(WriteCorruptThirdEntry());
  TDialogInfo dialog = ExpectDialog();
  ASSERT_TRUE(dialog.hwnd);
  ExpectErrorDialog(dialog,
                    "data error.\r\n\r\nPress OK to ignore and risk data corruption.\r\n"
                    "Press Abort to kill the program.");
  EXPECT_EQ(Driver().LogLines(), TwoExtracted());
  HWND main = Driver().MainWindow();
  EXPECT_FALSE(Driver().ReadWindow(main).topmost) << "topmost is lent to nobody while it is open";
  EXPECT_TRUE(Driver().WaitUntil([&] { return Driver().IsAbove(dialog.hwnd, main); }, 3000))
      << "the dialog shows above the stub window";
  // The program holds no file while the dialog is open.
  ExpectFilesOfTheFailedRun();

  Driver().PressButton(dialog.hwnd, 1);
  ExpectStoppedWindow(TwoExtracted());
  // Coming back from another application starts no new run.
  Driver().SwitchAwayAndBack();
  EXPECT_TRUE(Driver().StaysQuiet(1500));
  EXPECT_EQ(Driver().LogLines(), TwoExtracted());
  EXPECT_EQ(Driver().SeenDialogs().size(), 1u);
  CloseAndExpectExitZero();
  ExpectFilesOfTheFailedRun();
}

TEST_F(ErrorDialogTest, AbortEndsTheProgramAtOnceWithExitCodeZero) {
  Start(WriteCorruptThirdEntry());
  TDialogInfo dialog = ExpectDialog();
  ASSERT_TRUE(dialog.hwnd);
  Driver().PressButton(dialog.hwnd, 7);
  ASSERT_TRUE(Driver().WaitForExit(kTimeoutMs));
  EXPECT_EQ(Driver().ExitCode(), 0u);
  ASSERT_TRUE(Driver().MsFromLastDialogToGone());
  EXPECT_LT(*Driver().MsFromLastDialogToGone(), 900) << "no countdown after Abort";
  ExpectFilesOfTheFailedRun();
}

class ErrorDialogCancelTest : public ErrorDialogTest,
                              public ::testing::WithParamInterface<TCancelBy> {};

TEST_P(ErrorDialogCancelTest, ActsAsOK) {
  if (GetParam() == TCancelBy::kEscape && windriver::RunningUnderWine()) {
    GTEST_SKIP() << "Wine's task dialog ignores Esc when it has no Cancel button";
  }
  Start(WriteCorruptThirdEntry());
  TDialogInfo dialog = ExpectDialog();
  ASSERT_TRUE(dialog.hwnd);
  Driver().CancelDialog(dialog.hwnd, GetParam());
  ASSERT_TRUE(Driver().WaitUntil([&] { return Driver().TaskDialogs().empty(); }, 3000))
      << "the dialog stayed open";
  ExpectStoppedWindow(TwoExtracted());
  CloseAndExpectExitZero();
}

INSTANTIATE_TEST_SUITE_P(Ways, ErrorDialogCancelTest,
                         ::testing::Values(TCancelBy::kEscape, TCancelBy::kCloseBox),
                         [](const auto& info) {
                           return info.param == TCancelBy::kEscape ? "Esc" : "CloseBox";
                         });

TEST_F(ErrorDialogTest, WrongAdler32IsADataErrorAndTheFileIsNotPutInPlace) {
  // The stream's last four bytes are the Adler-32 of the data; inflate sees it only after the
  // last byte, when the whole file is written: what was written is thrown away, and the file
  // that was there before stays as it was.
  std::filesystem::create_directories(Out());
  PutFile(Out() + L"\\c.bin", testsupport::ToBytes("the version before"));
  TBytes packed = testsupport::ZlibCompress(c_);
  packed.back() ^= 0x01;
  TLayoutBuilder payload;
  payload.Metadata("", 0, "", runtime::FromWide(Out()))
      .Entry("a.txt", a_)
      .EntryPacked("c.bin", static_cast<int64_t>(c_.size()), packed)
      .Entry("d.txt", "never");
  Start(WriteSfx(payload.Build(StubBytes())));
  TDialogInfo dialog = ExpectDialog();
  ASSERT_TRUE(dialog.hwnd);
  ExpectErrorDialog(dialog, ErrorDialogContent("data error."));
  Lines log = RunHeader();
  log.push_back("已解压: a.txt");
  EXPECT_EQ(Driver().LogLines(), log);
  EXPECT_EQ(ReadOut("c.bin"), testsupport::ToBytes("the version before"));
  EXPECT_EQ(NamesIn(Out()), (std::vector<std::string>{"a.txt", "c.bin"}));
  Driver().PressButton(dialog.hwnd, 1);
  ExpectStoppedWindow(log);
  CloseAndExpectExitZero();
}

TEST_F(ErrorDialogTest, FileEndingInsidePackedDataIsAReadError) {
  TBytes packed = testsupport::ZlibCompress(b_);
  TLayoutBuilder payload;
  payload.Metadata("", 0, "", runtime::FromWide(Out())).Entry("a.txt", a_);
  // b.txt claims more packed bytes than the file still holds, trailer included.
  payload.String("b.txt")
      .Int64(static_cast<int64_t>(b_.size()))
      .Int64(static_cast<int64_t>(packed.size()) + 100)
      .Raw(packed);
  Start(WriteSfx(payload.Build(StubBytes())));
  TDialogInfo dialog = ExpectDialog();
  ASSERT_TRUE(dialog.hwnd);
  ExpectErrorDialog(dialog, ErrorDialogContent("Stream read error."));
  Lines log = RunHeader();
  log.push_back("已解压: a.txt");
  EXPECT_EQ(Driver().LogLines(), log);
  EXPECT_EQ(ReadOut("a.txt"), a_);
  EXPECT_FALSE(ReadOut("b.txt")) << "the target file is not created yet";
  Driver().PressButton(dialog.hwnd, 1);
  ExpectStoppedWindow(log);
  CloseAndExpectExitZero();
}

TEST_F(ErrorDialogTest, TargetFileHeldWithoutSharingCannotBeCreated) {
  std::filesystem::create_directories(Out());
  std::wstring locked = Out() + L"\\b.txt";
  HANDLE holder = CreateFileW(locked.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  TLayoutBuilder payload;
  payload.Metadata("", 0, "", runtime::FromWide(Out())).Entry("a.txt", a_).Entry("b.txt", b_);
  Start(WriteSfx(payload.Build(StubBytes())));
  TDialogInfo dialog = ExpectDialog();
  CloseHandle(holder);
  ASSERT_TRUE(dialog.hwnd);

  std::string message = "Unable to create file \"" + runtime::FromWide(locked) +
                        "\": " + SystemText(ERROR_SHARING_VIOLATION);
  if (message.back() != '.') message += '.';
  ExpectErrorDialog(dialog, ErrorDialogContent(message));
  EXPECT_EQ(dialog.content.find("..\r\n"), std::string::npos) << "no second full stop";
  EXPECT_EQ(ReadOut("a.txt"), a_);
  Driver().PressButton(dialog.hwnd, 1);
  CloseAndExpectExitZero();
}

TEST_F(ErrorDialogTest, ExecutableThatCannotBeOpened) {
  TLayoutBuilder payload;
  payload.Metadata("", 0, "", runtime::FromWide(Out())).Entry("a.txt", a_);
  std::wstring exe = WriteSfx(payload.Build(StubBytes()));
  windriver::TStartOptions options;
  options.suspended = true;
  Start(exe, options);
  // Renamed before it runs, the program no longer finds its own file under the name it has.
  if (!MoveFileW(exe.c_str(), (Dir() + L"\\moved.exe").c_str())) {
    GTEST_SKIP() << "a started program cannot be renamed here, error " << GetLastError();
  }
  Driver().Resume();
  TDialogInfo dialog = ExpectDialog();
  ASSERT_TRUE(dialog.hwnd);
  std::string message =
      "Unable to open file \"" + runtime::FromWide(exe) + "\": " + SystemText(ERROR_FILE_NOT_FOUND);
  if (message.back() != '.') message += '.';
  ExpectErrorDialog(dialog, ErrorDialogContent(message));
  EXPECT_EQ(Driver().LogLines(), Lines{});
  EXPECT_FALSE(ReadOut("a.txt"));
  Driver().PressButton(dialog.hwnd, 1);
  CloseAndExpectExitZero();
}

TEST_F(ErrorDialogTest, CloseRequestDuringAFailingRunEndsWithoutADialog) {
  TLayoutBuilder payload;
  payload.Metadata("", 0, "", runtime::FromWide(Out()))
      .Entry("big1.bin", BigZeros(), 9)
      .Entry("big2.bin", BigZeros(), 9)
      .EntryPacked("late/broken.bin", static_cast<int64_t>(c_.size()), BrokenAfter(c_, kGoodBytes));
  Start(WriteSfx(payload.Build(StubBytes())));
  // The driver's read of the log waits through big1.bin and is answered when the program handles
  // messages after it; the close request then waits through big2.bin and is handled before
  // broken.bin fails.
  ASSERT_TRUE(Driver().WaitForLogLines(3, kTimeoutMs));
  ASSERT_EQ(Driver().CloseMainWindow(), 3u) << "the close request came too late";

  ASSERT_TRUE(Driver().WaitForExit(kTimeoutMs))
      << "log: " << testing::PrintToString(Driver().LogLines());
  EXPECT_EQ(Driver().ExitCode(), 0u);
  EXPECT_TRUE(Driver().SeenDialogs().empty());
  EXPECT_EQ(ReadOut("big2.bin")->size(), BigZeros().size());
  // The failing entry's folder is made before its data fails, and stays; the entry leaves nothing.
  EXPECT_TRUE(std::filesystem::is_directory(Out() + L"\\late"))
      << "the run went on to the failing entry";
  EXPECT_EQ(NamesIn(Out() + L"\\late"), std::vector<std::string>{});
}

}  // namespace
}  // namespace e2e

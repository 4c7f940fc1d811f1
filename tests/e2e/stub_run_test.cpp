// A whole run as a person sees it: the window, its log, the boxes, the files on disk, the end.
#include <string>
#include <vector>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

using windriver::TDialogInfo;
using windriver::TWindowInfo;

class StubRunTest : public TE2ETest {
 protected:
  // The one-button message box of the stub.
  void ExpectMessageBox(const TDialogInfo& dialog, const std::string& title,
                        const std::string& content) {
    EXPECT_EQ(dialog.title, title);
    EXPECT_EQ(dialog.content, content);
    EXPECT_EQ(dialog.mainInstruction, "");
    EXPECT_FALSE(dialog.hasIcon);
    ASSERT_EQ(dialog.buttons.size(), 1u);
    EXPECT_EQ(dialog.buttons[0].id, 1);
    EXPECT_EQ(dialog.buttons[0].caption, kOkCaption);
    EXPECT_TRUE(dialog.buttons[0].isDefault);
  }

  // Presses OK and expects the window to go about one timer interval later, exit code 0.
  void DismissAndExpectCountdown(const TDialogInfo& dialog) {
    Driver().PressButton(dialog.hwnd, 1);
    ASSERT_TRUE(Driver().WaitForExit(kTimeoutMs));
    EXPECT_EQ(Driver().ExitCode(), 0u);
    ASSERT_TRUE(Driver().MsFromLastDialogToGone());
    EXPECT_GE(*Driver().MsFromLastDialogToGone(), 900);
    EXPECT_LE(*Driver().MsFromLastDialogToGone(), 3000);
  }
};

TEST_F(StubRunTest, PresetTargetExtractsEveryFileLogsEachStepAndClosesAfterTheBox) {
  TBytes text = testsupport::ToBytes("hello\r\nworld\n");
  TBytes binary = PseudoRandomBytes(70000, 1);  // several 16384-byte pieces
  TLayoutBuilder payload;
  payload.Metadata("", 0, "", runtime::FromWide(Out()))
      .Entry("a.txt", text)
      .Entry("sub/深/b.bin", binary, 1)
      .Entry("empty.txt", TBytes{});
  Start(WriteSfx(payload.Build(StubBytes())));

  TDialogInfo box = ExpectDialog();
  ASSERT_TRUE(box.hwnd);
  Lines expected = RunHeader();
  expected.insert(expected.end(), {"已解压: a.txt", "已解压: sub\\深\\b.bin", "已解压: empty.txt",
                                   CompletionLine(3)});
  EXPECT_EQ(Driver().LogLines(), expected);
  ExpectMessageBox(box, "setup", kFinishedBox);
  EXPECT_EQ(ReadOut("a.txt"), text);
  EXPECT_EQ(ReadOut("sub\\深\\b.bin"), binary);
  EXPECT_EQ(ReadOut("empty.txt"), TBytes{});

  DismissAndExpectCountdown(box);
  // Dismissing the box activates the window again; no second run may start.
  EXPECT_EQ(Driver().SeenDialogs().size(), 1u);
  EXPECT_EQ(Driver().LogLines(), expected);
}

TEST_F(StubRunTest, WindowAsAPersonSeesIt) {
  // No entries, and a target that ends in "/" keeps it and is not created.
  TLayoutBuilder payload;
  payload.Metadata("", 0, "", runtime::FromWide(Out()) + "/");
  Start(WriteSfx(payload.Build(StubBytes())));

  TDialogInfo box = ExpectDialog();
  ASSERT_TRUE(box.hwnd);
  TWindowInfo window = Driver().ReadWindow(Driver().MainWindow());
  EXPECT_EQ(window.caption, "自解压程序");
  EXPECT_TRUE(window.topmost);
  EXPECT_TRUE(window.sysMenu);
  EXPECT_FALSE(window.minimizeBox);
  EXPECT_FALSE(window.maximizeBox);
  EXPECT_TRUE(window.sizeable);
  EXPECT_EQ(window.clientWidth, 400);
  EXPECT_EQ(window.clientHeight, 300);
  // The log box fills the client area; the hidden button takes none of it.
  EXPECT_EQ(window.visibleChildren, 1);
  EXPECT_EQ(window.logBox.left, 0);
  EXPECT_EQ(window.logBox.top, 0);
  EXPECT_EQ(window.logBox.right, 400);
  EXPECT_EQ(window.logBox.bottom, 300);
  EXPECT_EQ(GetWindow(box.hwnd, GW_OWNER), window.hwnd) << "the box is owned by the window";
  EXPECT_EQ(Driver().LogLines(),
            (Lines{kPreparing, kExtractingTo + OutUtf8() + "/", CompletionLine(0)}));
  EXPECT_FALSE(GetFileAttributesW(Out().c_str()) != INVALID_FILE_ATTRIBUTES);
  DismissAndExpectCountdown(box);
}

TEST_F(StubRunTest, UnusableFilesShowTheirBoxLogNothingAndCloseAfterIt) {
  const std::string kInvalid = "错误：这不是一个有效的自解压文件！";
  const std::string kNoMetadata = "错误：找不到配置元数据！";
  TLayoutBuilder badMagic;
  badMagic.Raw("MEAT").String("").Int32(0).String("").String(runtime::FromWide(Out()));
  TLayoutBuilder good;
  good.Metadata("", 0, "", runtime::FromWide(Out())).Entry("a.txt", "a");
  TBytes negativeOffset = good.Build(StubBytes());
  for (size_t i = 0; i < 8; ++i) negativeOffset[negativeOffset.size() - 12 + i] = 0xFF;  // -1
  struct {
    const char* name;
    TBytes file;
    std::wstring exeName;
    std::string title;
    std::string content;
  } cases[] = {
      {"bare stub", StubBytes(), L"my.setup.exe", "my.setup", kInvalid},
      {"wrong trailer magic", good.Build(StubBytes(), -1, "LSFY"), L"setup.exe", "setup", kInvalid},
      {"no META at the offset", badMagic.Build(StubBytes()), L"setup.exe", "setup", kNoMetadata},
      {"offset beyond the end", good.Build(StubBytes(), 1 << 30), L"setup.exe", "setup",
       kNoMetadata},
      {"negative offset", negativeOffset, L"setup.exe", "setup", kNoMetadata},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Start(WriteSfx(c.file, c.exeName));
    TDialogInfo box = ExpectDialog();
    ASSERT_TRUE(box.hwnd);
    ExpectMessageBox(box, c.title, c.content);
    EXPECT_EQ(Driver().LogLines(), Lines{});
    DismissAndExpectCountdown(box);
    EXPECT_EQ(Driver().LogLines(), Lines{});
    EXPECT_FALSE(GetFileAttributesW(Out().c_str()) != INVALID_FILE_ATTRIBUTES);
  }
}

TEST_F(StubRunTest, CloseRequestDuringARunDoesNotShortenIt) {
  constexpr int kFiles = 20;
  TLayoutBuilder payload;
  // The driver's read of the log waits through big1.bin and is answered when the program handles
  // messages after it; the close request then waits through big2.bin and is handled in the
  // middle of the run.
  payload.Metadata("", 0, "", runtime::FromWide(Out()))
      .Entry("big1.bin", BigZeros(), 9)
      .Entry("big2.bin", BigZeros(), 9);
  std::vector<TBytes> contents;
  for (int i = 0; i < kFiles; ++i) {
    contents.push_back(PseudoRandomBytes(20000, 100 + i));
    payload.Entry("f" + std::to_string(i) + ".bin", contents.back(), 1);
  }
  Start(WriteSfx(payload.Build(StubBytes())));
  ASSERT_TRUE(Driver().WaitForLogLines(3, kTimeoutMs));
  // Handled while big2.bin is written, or (on a fast run) right after it: either way in the
  // middle of the run, with files still to come.
  const size_t linesAtClose = Driver().CloseMainWindow();
  ASSERT_GE(linesAtClose, 3u);
  ASSERT_LT(linesAtClose, 4u + kFiles) << "the close request came too late";

  // The run goes on to its box; the log is complete then.
  TDialogInfo box = ExpectDialog();
  ASSERT_TRUE(box.hwnd);
  EXPECT_EQ(box.content, kFinishedBox);
  Lines log = Driver().LogLines();
  ASSERT_EQ(log.size(), 5u + kFiles);
  EXPECT_EQ(log.back(), CompletionLine(2 + kFiles));
  EXPECT_EQ(ReadOut("big2.bin")->size(), BigZeros().size());
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ(ReadOut("f" + std::to_string(i) + ".bin"), contents[i]) << i;
  }
  // The recorded close request ends the program once the run is over, at the latest with the
  // timer's tick.
  Driver().PressButton(box.hwnd, 1);
  ASSERT_TRUE(Driver().WaitForExit(kTimeoutMs));
  EXPECT_EQ(Driver().ExitCode(), 0u);
  ASSERT_TRUE(Driver().MsFromLastDialogToGone());
  EXPECT_LE(*Driver().MsFromLastDialogToGone(), 3000);
}

}  // namespace
}  // namespace e2e

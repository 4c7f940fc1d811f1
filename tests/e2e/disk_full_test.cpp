// A disk that fills up while the stub replaces a file. C:\sfx-small is a volume of 1 MiB
// (tests/e2e/CMakeLists.txt); without root it is an ordinary folder and the test skips.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

class DiskFullTest : public TE2ETest {
 protected:
  void SetUp() override {
    TE2ETest::SetUp();
    ULARGE_INTEGER free, total;
    if (!GetDiskFreeSpaceExW(L"C:\\sfx-small", &free, &total, nullptr) ||
        total.QuadPart > (2u << 20)) {
      GTEST_SKIP() << "no small volume at C:\\sfx-small (mounting one takes root)";
    }
    target_ = L"C:\\sfx-small\\" + std::to_wstring(GetCurrentProcessId());
    std::filesystem::create_directories(target_);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!target_.empty()) std::filesystem::remove_all(target_, ignored);
    TE2ETest::TearDown();
  }

  std::wstring target_;
};

// The previous version of c.bin fills most of the volume, and its new version would not fit even
// in its place. The run fails with "Stream write error" after the files before it, and c.bin
// keeps the bytes it had; no temporary file is left.
TEST_F(DiskFullTest, AFailedWriteKeepsTheVersionBeforeAndEarlierFilesStay) {
  const TBytes a = testsupport::ToBytes("first file\r\n");
  const TBytes b = PseudoRandomBytes(70000, 4);
  const TBytes before = PseudoRandomBytes(600000, 6);
  PutFile(target_ + L"\\c.bin", before);
  TLayoutBuilder payload;
  payload.Metadata("", 0, "", runtime::FromWide(target_))
      .Entry("a.txt", a)
      .Entry("b.bin", b, 1)
      .Entry("c.bin", PseudoRandomBytes(1000000, 5))
      .Entry("d.txt", "never");
  Start(WriteSfx(payload.Build(StubBytes())));

  windriver::TDialogInfo dialog = ExpectDialog();
  ASSERT_TRUE(dialog.hwnd);
  EXPECT_EQ(dialog.content, ErrorDialogContent("Stream write error."));
  EXPECT_TRUE(dialog.hasIcon);
  Lines log = {kPreparing, kExtractingTo + runtime::FromWide(target_) + "\\", "已解压: a.txt",
               "已解压: b.bin"};
  EXPECT_EQ(Driver().LogLines(), log);
  const auto read = [&](const wchar_t* name) {
    std::optional<TBytes> bytes;
    std::ifstream in(std::filesystem::path(target_ + L"\\" + name), std::ios::binary);
    if (in) bytes = TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return bytes;
  };
  EXPECT_EQ(read(L"a.txt"), a);
  EXPECT_EQ(read(L"b.bin"), b);
  EXPECT_TRUE(read(L"c.bin") == before) << "the version before was lost";
  EXPECT_EQ(NamesIn(target_), (std::vector<std::string>{"a.txt", "b.bin", "c.bin"}));

  ASSERT_TRUE(dialog.Button(1));
  Driver().PressButton(dialog.hwnd, 1);
  ExpectStoppedWindow(log);
  CloseAndExpectExitZero();
}

}  // namespace
}  // namespace e2e

// Payloads made by hand to trick the stub, started as a user would start them: names Windows
// folds or reserves, links planted in the target, streams that inflate far beyond their record.
// The table of names and layouts is the one `sfxkit verify` and `sfxkit extract` are held to.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/e2e/e2e_fixture.h"
#include "tests/support/hostile_layouts.h"

namespace e2e {
namespace {

using testsupport::THostileEnd;
using testsupport::THostileLayout;
using windriver::TDialogInfo;

std::string Mapped(std::string name) {
  std::replace(name.begin(), name.end(), '/', '\\');
  return name;
}

// The error dialog's content for an exception message, full stop added as the dialog adds it.
std::string DialogFor(std::string message) {
  if (!message.empty() && message.back() != '.') message += '.';
  return ErrorDialogContent(message);
}

std::string FileText(const std::wstring& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace
}  // namespace e2e

namespace testsupport {
// Names the case in test reports instead of its bytes.
inline void PrintTo(const THostileLayout& layout, std::ostream* out) { *out << layout.name; }
}  // namespace testsupport

namespace e2e {
namespace {

class HostileLayoutTest : public TE2ETest, public ::testing::WithParamInterface<THostileLayout> {};

TEST_P(HostileLayoutTest, TheStubWritesOnlyWhatItMayAndStopsWhereTheTableSays) {
  const THostileLayout& layout = GetParam();
  Start(WriteSfx(testsupport::BuildHostile(layout, StubBytes(), OutUtf8())));
  TDialogInfo dialog = ExpectDialog();
  ASSERT_TRUE(dialog.hwnd);

  Lines expected = RunHeader();
  for (int i = 0; i < layout.files; ++i) {
    expected.push_back(kExtracted + Mapped(layout.entries[i].name));
  }
  const std::string failedPath = layout.files < static_cast<int>(layout.entries.size())
                                     ? OutUtf8() + "\\" + Mapped(layout.entries[layout.files].name)
                                     : "";
  switch (layout.end) {
    case THostileEnd::kCompleted:
      expected.push_back(CompletionLine(layout.files));
      EXPECT_EQ(dialog.content, kFinishedBox);
      break;
    case THostileEnd::kCreateError:
      EXPECT_EQ(dialog.content, DialogFor("Unable to create file \"" + failedPath +
                                          "\": " + SystemText(layout.windowsError)));
      break;
    case THostileEnd::kDataError:
      EXPECT_EQ(dialog.content, DialogFor("data error"));
      break;
  }
  EXPECT_EQ(Driver().LogLines(), expected);
  // Nothing beside the target folder, and the serial port's stand-in untouched.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir()),
                          std::filesystem::directory_iterator()),
            GetFileAttributesW(Out().c_str()) == INVALID_FILE_ATTRIBUTES ? 1 : 2);
  EXPECT_EQ(FileText(L"C:\\sfx-com1-sink"), "") << "a device name reached the serial port";
  Driver().PressButton(dialog.hwnd, 1);
  if (layout.end == THostileEnd::kCompleted) {
    ASSERT_TRUE(Driver().WaitForExit(kTimeoutMs));
  } else {
    Driver().CloseMainWindow();
    ASSERT_TRUE(Driver().WaitForExit(kTimeoutMs));
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, HostileLayoutTest,
                         ::testing::ValuesIn(testsupport::HostileLayouts()),
                         [](const auto& info) { return std::string(info.param.name); });

// A stream that holds far more than its record says: 16 GiB of zeros in some 16 MB, declared as
// 1 MiB. Inflating it to its end would keep the window frozen for a minute or more, past the
// test's wait for the dialog; the stub stops at the first byte beyond the record, with the file
// holding exactly its 1 MiB.
class HostileFileTest : public TE2ETest {};

TEST_F(HostileFileTest, AStreamThatInflatesFarBeyondItsRecordFailsAtOnce) {
  // A sync-flushed piece of 32 KiB of zeros fills the window; then one piece of 16 MiB of zeros,
  // deflated as if that window came before it, repeated: each repetition inflates to 16 MiB more.
  const auto deflatePiece = [](const TBytes& data, bool primed) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    TBytes window(32768, 0), out(data.size() / 64 + 1024);
    if (primed) deflateSetDictionary(&z, window.data(), static_cast<uInt>(window.size()));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
  };
  const TBytes first = deflatePiece(TBytes(32768, 0), false);
  const TBytes piece = deflatePiece(TBytes(size_t{16} << 20, 0), true);
  TBytes bomb = {0x78, 0xDA};
  bomb.insert(bomb.end(), first.begin(), first.end());
  for (int i = 0; i < 1024; ++i) bomb.insert(bomb.end(), piece.begin(), piece.end());
  TLayoutBuilder payload;
  payload.Metadata("", 0, "", OutUtf8()).EntryPacked("bomb.bin", int64_t{1} << 20, bomb);
  Start(WriteSfx(payload.Build(StubBytes())));

  TDialogInfo dialog = ExpectDialog();
  ASSERT_TRUE(dialog.hwnd);
  EXPECT_EQ(dialog.content, DialogFor("data error"));
  EXPECT_EQ(Driver().LogLines(), RunHeader());
  std::optional<TBytes> written = ReadOut("bomb.bin");
  ASSERT_TRUE(written);
  EXPECT_EQ(written->size(), size_t{1} << 20);
  Driver().PressButton(dialog.hwnd, 1);
  Driver().CloseMainWindow();
  ASSERT_TRUE(Driver().WaitForExit(kTimeoutMs));
}

// A target folder with a NUL in it: the log box shows the NUL as U+FFFD and every line after it,
// and nothing is made at the path the NUL would cut the folder short to.
TEST_F(HostileFileTest, ANulInTheTargetFolderShowsInTheLogAndCutsNothingShort) {
  TLayoutBuilder payload;
  payload.Metadata("", 0, "", OutUtf8() + std::string("\0x", 2));
  Start(WriteSfx(payload.Build(StubBytes())));
  TDialogInfo dialog = ExpectDialog();
  ASSERT_TRUE(dialog.hwnd);
  EXPECT_EQ(dialog.content, kFinishedBox);
  EXPECT_EQ(Driver().LogLines(),
            (Lines{kPreparing, kExtractingTo + OutUtf8() + "\xEF\xBF\xBDx\\", CompletionLine(0)}));
  EXPECT_EQ(GetFileAttributesW(Out().c_str()), INVALID_FILE_ATTRIBUTES);
  Driver().PressButton(dialog.hwnd, 1);
  ASSERT_TRUE(Driver().WaitForExit(kTimeoutMs));
}

// Links that someone planted in the target folder before the run (test set-up: C:\sfx-links,
// made by ln -s from the host, which Wine reports as reparse points for folders).
class PlantedLinkTest : public TE2ETest {
 protected:
  static std::wstring Root() { return L"C:\\sfx-links"; }
};

TEST_F(PlantedLinkTest, AFolderLinkBelowTheTargetIsNeverEntered) {
  const std::wstring target = Root() + L"\\out";
  const std::wstring elsewhere = Root() + L"\\elsewhere";
  ASSERT_NE(GetFileAttributesW((target + L"\\dirlink").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u)
      << "the test set-up did not make the link";
  TLayoutBuilder payload;
  payload.Metadata("", 0, "", runtime::FromWide(target))
      .Entry("before.txt", "1")
      .Entry("dirlink/x.txt", "2")
      .Entry("after.txt", "3");
  Start(WriteSfx(payload.Build(StubBytes())));
  TDialogInfo dialog = ExpectDialog();
  ASSERT_TRUE(dialog.hwnd);
  EXPECT_EQ(dialog.content, DialogFor("Unable to create file \"" + runtime::FromWide(target) +
                                      "\\dirlink\\x.txt\": " + SystemText(ERROR_CANT_ACCESS_FILE)));
  EXPECT_EQ(
      Driver().LogLines(),
      (Lines{kPreparing, kExtractingTo + runtime::FromWide(target) + "\\", "已解压: before.txt"}));
  EXPECT_EQ(GetFileAttributesW((elsewhere + L"\\x.txt").c_str()), INVALID_FILE_ATTRIBUTES)
      << "written through the link";
  EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(elsewhere)));
  DeleteFileW((target + L"\\before.txt").c_str());
  Driver().PressButton(dialog.hwnd, 1);
  Driver().CloseMainWindow();
  ASSERT_TRUE(Driver().WaitForExit(kTimeoutMs));
}

TEST_F(PlantedLinkTest, TheTargetFolderItselfMayBeALinkTheUserChose) {
  const std::wstring target = Root() + L"\\outlink";
  TLayoutBuilder payload;
  payload.Metadata("", 0, "", runtime::FromWide(target)).Entry("sub/in.txt", "inside");
  Start(WriteSfx(payload.Build(StubBytes())));
  TDialogInfo dialog = ExpectDialog();
  ASSERT_TRUE(dialog.hwnd);
  EXPECT_EQ(dialog.content, kFinishedBox);
  EXPECT_EQ(FileText(Root() + L"\\real\\sub\\in.txt"), "inside");
  std::filesystem::remove_all(std::filesystem::path(Root() + L"\\real\\sub"));
  Driver().PressButton(dialog.hwnd, 1);
  ASSERT_TRUE(Driver().WaitForExit(kTimeoutMs));
}

}  // namespace
}  // namespace e2e

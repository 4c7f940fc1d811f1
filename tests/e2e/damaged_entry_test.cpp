// Entries that are damaged or whose record lies, at and around the stub's whole-inflate limit,
// run by the real stub: the dialog and the log are exactly what zlib alone makes of each entry,
// whether the stub inflated it whole (ahead, on a worker) or streamed it, and the entry lands
// (with zlib's bytes) only when zlib finds it sound.
#include <windows.h>

#include <cctype>

#include "payload/payload_format.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/support/damaged_entries.h"

namespace testsupport {
// Names the case in test reports instead of its bytes.
inline void PrintTo(const TDamagedEntry& entry, std::ostream* out) { *out << entry.name; }
}  // namespace testsupport

namespace e2e {
namespace {

using testsupport::TDamagedEntry;

class DamagedEntryTest : public TE2ETest, public ::testing::WithParamInterface<TDamagedEntry> {};

TEST_P(DamagedEntryTest, TheStubEndsAsZlibAloneWould) {
  const TDamagedEntry& c = GetParam();
  const testsupport::TZlibResult zlib = testsupport::ZlibAlone(c.packed, c.unpackedSize);
  TLayoutBuilder payload;
  // The entry before it is large enough that the case is read and inflated ahead while it is
  // written.
  payload.Metadata("", 0, "", OutUtf8())
      .Entry("before.txt", std::string(40000, 'b'))
      .EntryPacked("case.bin", c.unpackedSize, c.packed)
      .Entry("after.txt", "a");
  Start(WriteSfx(payload.Build(StubBytes())));
  windriver::TDialogInfo dialog = ExpectDialog();
  ASSERT_TRUE(dialog.hwnd);

  Lines expected = RunHeader();
  expected.push_back(std::string(kExtracted) + "before.txt");
  if (zlib.error.empty()) {
    expected.push_back(std::string(kExtracted) + "case.bin");
    expected.push_back(std::string(kExtracted) + "after.txt");
    expected.push_back("解压完成！共 3 个文件。");
    EXPECT_EQ(dialog.content, kFinishedBox);
  } else {
    EXPECT_EQ(dialog.content, ErrorDialogContent(zlib.error + "."));
  }
  EXPECT_EQ(Driver().LogLines(), expected);
  // A failed entry is never put in place (what zlib wrote before its fault is thrown away); a
  // sound one is zlib's bytes.
  if (zlib.error.empty()) {
    std::optional<TBytes> written = ReadOut("case.bin");
    ASSERT_TRUE(written);
    EXPECT_TRUE(*written == zlib.written)
        << written->size() << " bytes written, zlib gives " << zlib.written.size();
    EXPECT_EQ(NamesIn(Out()), (std::vector<std::string>{"after.txt", "before.txt", "case.bin"}));
  } else {
    EXPECT_EQ(NamesIn(Out()), std::vector<std::string>{"before.txt"});
  }

  Driver().PressButton(dialog.hwnd, 1);
  if (!zlib.error.empty()) Driver().CloseMainWindow();
  ASSERT_TRUE(Driver().WaitForExit(kTimeoutMs));
}

INSTANTIATE_TEST_SUITE_P(
    AtTheStubsLimit, DamagedEntryTest,
    ::testing::ValuesIn(testsupport::DamagedEntries(payload::kWholeInflateLimit)),
    [](const auto& info) {
      std::string name;
      for (char ch : info.param.name) {
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      }
      return name;
    });

}  // namespace
}  // namespace e2e

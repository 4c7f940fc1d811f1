// Payloads made by hand to trick the stub, started as a user would start them: names Windows
// folds or reserves, links planted in the target, streams that inflate far beyond their record.
// The table of names and layouts is the one `sfxkit verify` and `sfxkit extract` are held to.
#include <windows.h>

#include <shlobj.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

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

class HostileLayoutTest : public TE2ETest, public ::testing::WithParamInterface<THostileLayout> {
 protected:
  void TearDown() override {
    // Links, and a volume of the host's: removed on the host's side, where Wine's removal would
    // follow them.
    if (!base_.empty()) {
      std::string script = "rm -rf '" + HostPath(base_) + "/out' '" + HostPath(base_) + "/outside'";
      if (base_ != Dir()) script = "rm -rf '" + HostPath(base_) + "'";
      EXPECT_TRUE(RunOnHost(script));
    }
    TE2ETest::TearDown();
  }

  // The short name Wine gives a long one (its own hashed form), as the system tells it.
  std::string ShortNameOf(const std::string& longName) {
    const std::wstring folder = Dir() + L" host\\short";
    std::filesystem::create_directories(folder);
    const std::wstring path = folder + L"\\" + runtime::ToWide(longName);
    PutFile(path, {});
    wchar_t shortPath[MAX_PATH];
    DWORD length = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
    DeleteFileW(path.c_str());
    std::wstring name(shortPath, length);
    return runtime::FromWide(name.substr(name.rfind(L'\\') + 1));
  }

  // The target's files below it (links not followed, "/" between parts) and their bytes.
  static std::map<std::string, TBytes> Tree(const std::wstring& folder, const std::string& prefix) {
    std::map<std::string, TBytes> tree;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return tree;
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L".." ||
          (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        continue;
      }
      const std::string relative = prefix + runtime::FromWide(name);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        tree.merge(Tree(folder + L"\\" + name, relative + "/"));
      } else {
        tree[relative] = *ReadBytes(folder + L"\\" + name);
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return tree;
  }
  static std::optional<TBytes> ReadBytes(const std::wstring& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    if (!in) return std::nullopt;
    return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::wstring base_;  // the folder that holds the target ("out") and "outside"
};

// The names as the log and the dialog show them: "/" as "\", bytes that are no UTF-8 as U+FFFD.
std::string Shown(const std::string& name) {
  return runtime::Utf16ToUtf8(runtime::Utf8ToUtf16(Mapped(name)));
}

TEST_P(HostileLayoutTest, TheStubWritesOnlyWhatItMayAndStopsWhereTheTableSays) {
  const THostileLayout& layout = GetParam();
  base_ = Dir();
  if (layout.smallVolume) {
    // A volume of its own: the disk-full test fills C:\sfx-small meanwhile.
    ULARGE_INTEGER free, total;
    if (!GetDiskFreeSpaceExW(L"C:\\sfx-small-layouts", &free, &total, nullptr) ||
        total.QuadPart > (2u << 20)) {
      base_.clear();
      GTEST_SKIP() << "no small volume at C:\\sfx-small-layouts (mounting one takes root)";
    }
    base_ = L"C:\\sfx-small-layouts\\" + std::to_wstring(GetCurrentProcessId());
  }
  const std::wstring target = base_ + L"\\out";
  const std::wstring outside = base_ + L"\\outside";
  const std::string hostTarget = HostPath(target);
  std::filesystem::create_directories(outside);
  PutFile(outside + L"\\victim.txt", testsupport::ToBytes("old"));
  std::string plant;
  for (const testsupport::TPlanted& p : layout.planted) {
    const std::wstring at = target + L"\\" + runtime::ToWide(Mapped(p.name));
    std::filesystem::create_directories(std::filesystem::path(at).parent_path());
    if (p.kind == testsupport::TPlantedKind::kFile) PutFile(at, testsupport::ToBytes(p.text));
    std::string up = "../";
    for (char c : p.name) up += c == '/' ? "../" : "";
    if (p.kind == testsupport::TPlantedKind::kFileLink ||
        p.kind == testsupport::TPlantedKind::kFolderLink) {
      plant += "ln -s '" + up + p.text + "' '" + hostTarget + "/" + p.name + "'\n";
    }
    if (p.kind == testsupport::TPlantedKind::kHardLink) {
      plant += "ln '" + HostPath(base_) + "/" + p.text + "' '" + hostTarget + "/" + p.name + "'\n";
    }
  }
  if (!plant.empty()) {
    ASSERT_TRUE(RunOnHost(plant));
  }
  const std::vector<std::string> names =
      testsupport::HostileNames(layout, [&](const std::string& n) { return ShortNameOf(n); });
  // The swap: once the first entry's file is there, its folder goes and something else comes;
  // the marker lists what the folder held just before.
  const std::wstring marker = Dir() + L" host\\swapped";
  std::filesystem::create_directories(Dir() + L" host");
  if (layout.swap != testsupport::TSwap::kNone) {
    const std::string first = names[0];
    const std::string folder = hostTarget + "/" + first.substr(0, first.rfind('/'));
    std::string script = "for i in $(seq 4000); do [ -e '" + hostTarget + "/" + first +
                         "' ] && break; sleep 0.005; done\n" + "ls '" + folder + "' > '" +
                         HostPath(marker) + ".tmp'\nmv '" + folder + "' '" + folder + ".old'\n";
    script += layout.swap == testsupport::TSwap::kFolderLink
                  ? "ln -s ../outside '" + folder + "'\n"
                  : "mv '" + HostPath(outside) + "' '" + folder + "'\n";
    script += "mv '" + HostPath(marker) + ".tmp' '" + HostPath(marker) + "'\n";
    ASSERT_TRUE(StartOnHost(script));
  }

  Start(WriteSfx(testsupport::BuildHostile(layout, StubBytes(), runtime::FromWide(target),
                                           [&](const std::string& n) { return ShortNameOf(n); })));
  TDialogInfo dialog = ExpectDialog();
  ASSERT_TRUE(dialog.hwnd);
  Lines expected = {kPreparing, kExtractingTo + runtime::FromWide(target) + "\\"};
  for (int i = 0; i < layout.files; ++i) expected.push_back(kExtracted + Shown(names[i]));
  const std::string failedPath = layout.files < static_cast<int>(names.size())
                                     ? runtime::FromWide(target) + "\\" + Shown(names[layout.files])
                                     : "";
  switch (layout.end) {
    case THostileEnd::kCompleted:
      expected.push_back(CompletionLine(layout.files));
      if (layout.shortcutsRefused) {
        wchar_t desktop[MAX_PATH];
        ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_DESKTOP, nullptr, SHGFP_TYPE_CURRENT, desktop),
                  S_OK);
        expected.push_back("警告：无法创建桌面快捷方式 " + runtime::FromWide(desktop) + "\\" +
                           layout.shortcutName + ".lnk");
      }
      EXPECT_EQ(dialog.content, kFinishedBox);
      break;
    case THostileEnd::kCreateError:
      EXPECT_EQ(dialog.content, DialogFor("Unable to create file \"" + failedPath +
                                          "\": " + SystemText(layout.windowsError)));
      break;
    case THostileEnd::kDataError:
      EXPECT_EQ(dialog.content, DialogFor("data error"));
      break;
    case THostileEnd::kWriteError:
      EXPECT_EQ(dialog.content, DialogFor("Stream write error"));
      break;
  }
  EXPECT_EQ(Driver().LogLines(), expected);
  EXPECT_EQ(FileText(L"C:\\sfx-com1-sink"), "") << "a device name reached the serial port";

  if (layout.swap != testsupport::TSwap::kNone) {
    for (int waited = 0; waited < 10000 && !ReadBytes(marker); waited += 20) Sleep(20);
    std::optional<TBytes> listed = ReadBytes(marker);
    ASSERT_TRUE(listed) << "the folder was not swapped";
    const std::string last = names.back().substr(names.back().rfind('/') + 1);
    EXPECT_EQ(std::string(listed->begin(), listed->end()).find(last), std::string::npos)
        << "the swap came after the run: no test of it";
  }
  // Beside the target only what was there; outside as it was; the target as the table says.
  std::vector<std::string> beside = {"outside"};
  if (layout.swap == testsupport::TSwap::kOutsideMovedIn) beside.clear();
  if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) beside.push_back("out");
  if (base_ == Dir()) beside.push_back("setup.exe");
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(NamesIn(base_), beside);
  if (layout.swap != testsupport::TSwap::kOutsideMovedIn) {
    EXPECT_EQ(NamesIn(outside), std::vector<std::string>{"victim.txt"});
    EXPECT_EQ(ReadBytes(outside + L"\\victim.txt"), testsupport::ToBytes("old"));
  }
  if (!layout.after.empty()) {
    EXPECT_EQ(Tree(target, ""), testsupport::HostileAfter(layout));
  }

  Driver().PressButton(dialog.hwnd, 1);
  if (layout.end != THostileEnd::kCompleted) Driver().CloseMainWindow();
  ASSERT_TRUE(Driver().WaitForExit(kTimeoutMs));
}

INSTANTIATE_TEST_SUITE_P(Layouts, HostileLayoutTest,
                         ::testing::ValuesIn(testsupport::HostileLayouts()),
                         [](const auto& info) { return std::string(info.param.name); });

// A stream that holds far more than its record says: 16 GiB of zeros in some 16 MB, declared as
// 1 MiB. Inflating it to its end would keep the window frozen for a minute or more, past the
// test's wait for the dialog; the stub stops at the first byte beyond the record, and the file it
// was writing is not put in place.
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
  EXPECT_EQ(NamesIn(Out()), std::vector<std::string>{});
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

// Whether a folder lists a name matching pattern ("~sfx*.tmp"): a file marked for deletion is
// still listed until its last handle goes. size receives the size listed.
bool Listed(const std::wstring& pattern, uint64_t* size = nullptr) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  if (size) *size = (uint64_t{found.nFileSizeHigh} << 32) | found.nFileSizeLow;
  return true;
}

// A zlib stream of size zero bytes, made a piece at a time (they are never all in memory).
TBytes ZerosStream(size_t size) {
  z_stream z{};
  EXPECT_EQ(deflateInit(&z, 9), Z_OK);
  const TBytes zeros(size_t{1} << 20, 0);
  TBytes out, piece(1 << 16);
  for (size_t left = size;;) {
    const size_t n = left < zeros.size() ? left : zeros.size();
    left -= n;
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(n);
    do {
      z.next_out = piece.data();
      z.avail_out = static_cast<uInt>(piece.size());
      deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
      out.insert(out.end(), piece.begin(), piece.end() - z.avail_out);
    } while (z.avail_out == 0);
    if (left == 0) break;
  }
  deflateEnd(&z);
  return out;
}

// A run killed while it streams a file (one too large to be checked in memory first) leaves
// nothing of it: a new file and the temporary file of a replacement are both marked for deletion
// until their data checked out, and the system deletes them when the killed process's handles go.
// The file a replacement was for keeps its bytes.
TEST_F(HostileFileTest, AKilledRunLeavesNothingOfTheFileItWasWriting) {
  const struct {
    const char* name;
    bool replaces;
    const wchar_t* whileWritten;  // what is listed while the file is written
  } cases[] = {{"a new file", false, L"\\big.bin"}, {"a replacement", true, L"\\~sfx*.tmp"}};
  // 256 MiB: long enough to write that it is still being written when the kill comes.
  const size_t kSize = size_t{256} << 20;
  const TBytes stream = ZerosStream(kSize);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(Out());
    std::filesystem::create_directories(Out());
    if (c.replaces) PutFile(Out() + L"\\big.bin", testsupport::ToBytes("the version before"));
    TLayoutBuilder payload;
    payload.Metadata("", 0, "", OutUtf8())
        .Entry("a.txt", "first")
        .EntryPacked("big.bin", static_cast<int64_t>(kSize), stream);
    Start(WriteSfx(payload.Build(StubBytes())));
    // Caught in the middle of the file: its first thread (the only one that writes) stopped as
    // soon as the file holds bytes (it is marked for deletion before the first is written; a
    // kill between its creation and that mark could still leave it, empty), then the process
    // killed.
    bool begun = false;
    uint64_t held = 0;
    for (int waited = 0;
         waited < kTimeoutMs && !(begun = Listed(Out() + c.whileWritten, &held) && held > 0);
         ++waited) {
      Sleep(1);
    }
    ASSERT_TRUE(begun) << "big.bin was never begun";
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, Driver().ThreadId());
    ASSERT_NE(thread, nullptr);
    SuspendThread(thread);
    CloseHandle(thread);
    uint64_t size = 0;
    ASSERT_TRUE(Listed(Out() + c.whileWritten, &size) && size < kSize)
        << "the file was done before the stop: no test";
    // A new file needs no temporary one.
    EXPECT_NE(Listed(Out() + L"\\~sfx*.tmp"), !c.replaces);
    Driver().Kill();
    ASSERT_TRUE(Driver().WaitForExit(kTimeoutMs));
    const std::vector<std::string> left = c.replaces ? std::vector<std::string>{"a.txt", "big.bin"}
                                                     : std::vector<std::string>{"a.txt"};
    EXPECT_TRUE(Driver().WaitUntil([&] { return NamesIn(Out()) == left; }, 5000))
        << testing::PrintToString(NamesIn(Out()));
    if (c.replaces) {
      EXPECT_EQ(ReadOut("big.bin"), testsupport::ToBytes("the version before"));
    }
  }
}

// Under Wine, which renames (and deletes) by the path a folder was opened with, a folder swapped
// for a link while the run goes on takes nothing outside: a new file in it lands in the folder
// that was opened (it needs no rename), but a file that replaces another there cannot be renamed
// into place, so the entry fails as for a link and its temporary file stays, emptied, in the moved
// folder. What the link leads to is never renamed into or deleted from.
TEST_F(HostileFileTest, AFolderSwappedUnderWineWhileAFileInItIsReplacedTakesNothingOutside) {
  if (!windriver::RunningUnderWine()) GTEST_SKIP() << "the swap is made by the Wine host";
  const std::wstring sub = Out() + L"\\sub";
  std::filesystem::create_directories(sub);
  std::filesystem::create_directories(Dir() + L"\\outside");
  PutFile(Dir() + L"\\outside\\victim.txt", testsupport::ToBytes("old"));
  PutFile(sub + L"\\keep.bin", testsupport::ToBytes("the version before"));
  const std::string hostSub = HostPath(sub);
  ASSERT_TRUE(StartOnHost("for i in $(seq 4000); do [ -e '" + hostSub +
                          "/a0.bin' ] && break; sleep 0.005; done\nmv '" + hostSub + "' '" +
                          hostSub + ".old'\nln -s ../outside '" + hostSub + "'\n"));
  TLayoutBuilder payload;
  payload.Metadata("", 0, "", OutUtf8())
      .Entry("sub/a0.bin", "0")
      .Entry("sub/big.bin", BigZeros(), 9)
      .Entry("sub/keep.bin", "new");
  Start(WriteSfx(payload.Build(StubBytes())));
  TDialogInfo dialog = ExpectDialog();
  ASSERT_TRUE(dialog.hwnd);
  EXPECT_EQ(dialog.content, DialogFor("Unable to create file \"" + OutUtf8() +
                                      "\\sub\\keep.bin\": " + SystemText(ERROR_CANT_ACCESS_FILE)));
  EXPECT_EQ(NamesIn(Dir() + L"\\outside"), std::vector<std::string>{"victim.txt"});
  std::vector<std::string> moved = NamesIn(sub + L".old");
  ASSERT_EQ(moved.size(), 4u) << testing::PrintToString(moved);
  EXPECT_EQ(std::vector<std::string>(moved.begin(), moved.begin() + 3),
            (std::vector<std::string>{"a0.bin", "big.bin", "keep.bin"}));
  EXPECT_EQ(moved[3].rfind("~sfx", 0), 0u) << moved[3];
  EXPECT_EQ(std::filesystem::file_size(sub + L".old\\" + runtime::ToWide(moved[3])), 0u);
  EXPECT_EQ(FileText(sub + L".old\\keep.bin"), "the version before");
  EXPECT_EQ(std::filesystem::file_size(sub + L".old\\big.bin"), BigZeros().size());
  EXPECT_TRUE(RunOnHost("rm -f '" + hostSub + "'"));
  Driver().PressButton(dialog.hwnd, 1);
  Driver().CloseMainWindow();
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

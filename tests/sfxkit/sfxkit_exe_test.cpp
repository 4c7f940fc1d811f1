// sfxkit.exe as a Windows user runs it: UTF-16 paths, the embedded stub, and a file the reader
// takes back in full.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/exceptions.h"
#include "runtime/file_stream.h"
#include "runtime/utf.h"
#include "sfxkit/archive/archive_extract.h"
#include "sfxkit/archive/archive_listing.h"
#include "sfxkit/archive/archive_verify.h"
#include "sfxkit/system/display_text.h"
#include "sfxkit/system/paths.h"
#include "tests/support/icon_builder.h"

namespace fs = std::filesystem;

namespace sfxkit {
namespace {

// The build gives a Unix path; Wine shows the Unix root as drive Z:.
std::wstring ExePath() {
  std::wstring path = L"Z:" + PathFromUtf8(SFXKIT_EXE).wstring();
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

// output, when not empty, is made anew and becomes the program's standard output.
DWORD RunSfxkit(const std::wstring& arguments, const fs::path& output = {}) {
  std::wstring commandLine = L"\"" + ExePath() + L"\" " + arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  HANDLE stdoutFile = INVALID_HANDLE_VALUE;
  if (!output.empty()) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    stdoutFile = CreateFileW(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = stdoutFile;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  }
  PROCESS_INFORMATION process = {};
  const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr,
                                      !output.empty(), 0, nullptr, nullptr, &startup, &process);
  if (stdoutFile != INVALID_HANDLE_VALUE) CloseHandle(stdoutFile);
  if (!started) return 9999;
  WaitForSingleObject(process.hProcess, 60000);
  DWORD code = 9998;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

class SfxkitExe : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH, temp);
    dir_ = fs::path(temp) / (L"sfxkit 测试 " + std::to_wstring(GetCurrentProcessId()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / L"src" / L"数据");
  }
  void TearDown() override {
    // Wine cannot remove a POSIX link to a folder; the host's rm can.
    for (const std::wstring& link : links_) {
      RunOnHost(L"Z:\\bin\\rm", L"-f " + link);
      const fs::path at = dir_ / link;
      for (int waited = 0;
           GetFileAttributesW(at.c_str()) != INVALID_FILE_ATTRIBUTES && waited < 500; ++waited) {
        Sleep(10);
      }
    }
    fs::remove_all(dir_);
  }

  void Write(const fs::path& path, const std::string& content) {
    runtime::TFileStream f(PathToUtf8(path), runtime::TFileMode::kCreateNew);
    f.WriteBuffer(content.data(), content.size());
  }
  std::string Read(const fs::path& path) {
    runtime::TFileStream f(PathToUtf8(path), runtime::TFileMode::kOpenRead);
    std::string s(static_cast<size_t>(f.Size()), '\0');
    f.ReadBuffer(s.data(), s.size());
    return s;
  }
  std::wstring Quoted(const fs::path& p) { return L"\"" + p.wstring() + L"\""; }
  // Starts a program of the host inside dir_ (Wine starts POSIX programs too, but does not tell
  // when they end).
  bool RunOnHost(const std::wstring& program, const std::wstring& arguments) {
    std::wstring commandLine = program + L" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        dir_.c_str(), &startup, &process)) {
      return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
  }
  // A symbolic link to a folder at link (relative to dir_, "/" between parts) pointing to target.
  // Wine's CreateSymbolicLinkW reports success and makes nothing; there the host's ln makes a
  // POSIX link, which Wine shows as a folder that is a reparse point.
  bool MakeFolderLink(const std::wstring& link, const std::wstring& target) {
    const fs::path at = dir_ / link;
    const auto isLink = [&] {
      DWORD attributes = GetFileAttributesW(at.c_str());
      return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    };
    links_.push_back(link);
    std::wstring windowsTarget = target;
    std::replace(windowsTarget.begin(), windowsTarget.end(), L'/', L'\\');
    CreateSymbolicLinkW(at.c_str(), windowsTarget.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
    if (isLink() || !RunOnHost(L"Z:\\bin\\ln", L"-s " + target + L" " + link)) return isLink();
    // Wine does not wait for a POSIX child; the link shows up when ln has run.
    for (int waited = 0; !isLink() && waited < 500; ++waited) Sleep(10);
    return isLink();
  }

  void PackAndReadBack();

  fs::path dir_;
  std::vector<std::wstring> links_;
};

TEST_F(SfxkitExe, PacksAFolderThatReadsBackExactly) {
  try {
    PackAndReadBack();
  } catch (const runtime::Exception& e) {
    FAIL() << e.ClassName() << ": " << e.Message();
  }
}

void SfxkitExe::PackAndReadBack() {
  std::string big(3 * 1024 * 1024 + 5, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  Write(dir_ / L"src" / L"数据" / L"说明.txt", "中文内容");
  Write(dir_ / L"src" / L"app.exe", "MZ program");
  Write(dir_ / L"src" / L"empty.dat", "");
  Write(dir_ / L"src" / L"big.bin", big);
  const fs::path out = dir_ / L"安装.exe";
  ASSERT_EQ(RunSfxkit(L"pack " + Quoted(dir_ / L"src") + L" -o " + Quoted(out) +
                      L" --run app.exe --run-after --desktop-shortcut --jobs 4 --quiet"),
            0u);

  // Packing again replaces the file in place.
  ASSERT_EQ(RunSfxkit(L"pack " + Quoted(dir_ / L"src") + L" -o " + Quoted(out) +
                      L" --run app.exe --run-after --desktop-shortcut --quiet"),
            0u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);

  TListing listing = ListArchive(out);
  EXPECT_EQ(listing.metadata.runTarget, "app.exe");
  EXPECT_EQ(listing.metadata.options, 5);
  ASSERT_EQ(listing.entries.size(), 4u);
  EXPECT_EQ(listing.entries[0].name, "app.exe");
  EXPECT_EQ(listing.entries[1].name, "big.bin");
  EXPECT_EQ(listing.entries[2].name, "empty.dat");
  EXPECT_EQ(listing.entries[3].name, "数据/说明.txt");
  EXPECT_EQ(Read(out).substr(0, 2), "MZ");  // the embedded stub
  EXPECT_GT(listing.metadataOffset, 1024);
  EXPECT_TRUE(VerifyArchive(out).problems.empty());

  ASSERT_EQ(ExtractArchive(out, dir_ / L"x").files, 4u);
  EXPECT_EQ(Read(dir_ / L"x" / L"数据" / L"说明.txt"), "中文内容");
  EXPECT_EQ(Read(dir_ / L"x" / L"big.bin"), big);
  EXPECT_EQ(Read(dir_ / L"x" / L"empty.dat"), "");
}

TEST_F(SfxkitExe, ARefusalWritesNothing) {
  Write(dir_ / L"src" / L"app.exe", "MZ");
  const fs::path out = dir_ / L"o.exe";
  EXPECT_EQ(RunSfxkit(L"pack " + Quoted(dir_ / L"src") + L" -o " + Quoted(out) +
                      L" --run apq.exe --quiet"),
            1u);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(RunSfxkit(L"pack " + Quoted(dir_ / L"src") + L" --level 13"), 2u);
}

// What -o and --stub name, as on Windows: a folder and an empty name are usage errors before any
// work, a device is written straight through, and only a 32-bit GUI executable of its own is a
// stub.
TEST_F(SfxkitExe, OutputsAndStubsAreCheckedBeforeAnyWork) {
  Write(dir_ / L"src" / L"app.exe", "MZ");
  fs::create_directories(dir_ / L"folder");
  const fs::path out = dir_ / L"o.exe";
  const std::wstring pack = L"pack " + Quoted(dir_ / L"src") + L" --quiet -o ";
  EXPECT_EQ(RunSfxkit(L"pack " + Quoted(dir_ / L"missing") + L" -o " + Quoted(dir_ / L"folder")),
            2u);
  EXPECT_EQ(RunSfxkit(L"pack " + Quoted(dir_ / L"missing") + L" -o \"\""), 2u);
  const auto names = [&] {
    std::vector<std::wstring> n;
    for (const auto& e : fs::directory_iterator(dir_)) n.push_back(e.path().filename().wstring());
    std::sort(n.begin(), n.end());
    return n;
  };
  const auto before = names();
  EXPECT_EQ(RunSfxkit(pack + L"NUL"), 0u);
  EXPECT_EQ(names(), before);  // no temporary file, no file named after the device

  EXPECT_EQ(RunSfxkit(pack + Quoted(out)), 0u);
  for (const fs::path& stub :
       {dir_ / L"folder", fs::path(ExePath()) /* a console program */, out}) {
    SCOPED_TRACE(stub.string());
    EXPECT_EQ(RunSfxkit(pack + Quoted(dir_ / L"o2.exe") + L" --stub " + Quoted(stub)), 1u);
    EXPECT_FALSE(fs::exists(dir_ / L"o2.exe"));
  }
}

// "-" is standard output: the bytes go through the handle as they are, with no temporary file.
TEST_F(SfxkitExe, StandardOutputTakesTheSameBytes) {
  std::string data(300000, '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 7 == 0 ? '\n' : i);
  Write(dir_ / L"src" / L"lines.txt", data);
  const fs::path file = dir_ / L"file.exe", piped = dir_ / L"stdout.exe";
  const std::wstring pack = L"pack " + Quoted(dir_ / L"src") + L" --quiet --run lines.txt -o ";
  ASSERT_EQ(RunSfxkit(pack + Quoted(file)), 0u);
  ASSERT_EQ(RunSfxkit(pack + L"-", piped), 0u);
  EXPECT_TRUE(Read(piped) == Read(file)) << Read(piped).size() << " against " << Read(file).size();
  EXPECT_FALSE(fs::exists(dir_ / L"-"));
  EXPECT_EQ(ListArchive(piped).metadata.runTarget, "lines.txt");
}

TEST_F(SfxkitExe, AFolderLinkOutOfTheSourceIsRefusedUnlessAskedFor) {
  Write(dir_ / L"src" / L"app.exe", "MZ");
  fs::create_directories(dir_ / L"outside");
  Write(dir_ / L"outside" / L"secret.txt", "s");
  if (!MakeFolderLink(L"src/linked", L"../outside")) GTEST_SKIP() << "no symbolic links here";
  const fs::path out = dir_ / L"o.exe";
  const std::wstring pack = L"pack " + Quoted(dir_ / L"src") + L" --quiet -o " + Quoted(out);
  EXPECT_EQ(RunSfxkit(pack), 1u);
  EXPECT_FALSE(fs::exists(out));
  ASSERT_EQ(RunSfxkit(pack + L" --follow-outside-links"), 0u);
  TListing listing = ListArchive(out);
  ASSERT_EQ(listing.entries.size(), 2u);
  EXPECT_EQ(listing.entries[1].name, "linked/secret.txt");
}

// The resource options with a UTF-16 path and texts outside the ANSI code page, read back
// through the Windows API.
TEST_F(SfxkitExe, ResourceOptionsTakeWideNamesAndTexts) {
  Write(dir_ / L"src" / L"a.txt", "a");
  const testsupport::TBytes icon = testsupport::IconFile(testsupport::SampleIconImages());
  Write(dir_ / L"图标.ico", std::string(icon.begin(), icon.end()));
  const fs::path out = dir_ / L"安装.exe";
  ASSERT_EQ(RunSfxkit(L"pack " + Quoted(dir_ / L"src") + L" -o " + Quoted(out) + L" --icon " +
                      Quoted(dir_ / L"图标.ico") + L" --product-name \"示例 工具\" --quiet"),
            0u);

  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(out.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(out.c_str(), 0, size, block.data()));
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(
      VerQueryValueW(block.data(), L"\\StringFileInfo\\000004b0\\ProductName", &value, &length));
  EXPECT_EQ(runtime::FromWide(static_cast<const wchar_t*>(value)), "示例 工具");

  HMODULE module = LoadLibraryExW(out.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_TRUE(module);
  HRSRC group = FindResourceW(module, L"MAINICON", MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  ASSERT_TRUE(group);
  EXPECT_EQ(SizeofResource(module, group), 6 + 14 * testsupport::SampleIconImages().size());
  FreeLibrary(module);
  EXPECT_TRUE(VerifyArchive(out).problems.empty());
}

}  // namespace
}  // namespace sfxkit

#include "tests/e2e/e2e_fixture.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "runtime/unique_handle.h"

namespace e2e {

std::string ErrorDialogContent(const std::string& message) {
  return message +
         "\r\n\r\nPress OK to ignore and risk data corruption.\r\nPress Abort to kill the program.";
}

std::string SystemText(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&buffer),
      0, nullptr);
  runtime::TUniqueLocalMemory owner(buffer);
  std::wstring text(buffer, length);
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, L"\r\n") == 0)
    text.resize(text.size() - 2);
  return runtime::FromWide(text);
}

TBytes PseudoRandomBytes(size_t size, uint32_t seed) {
  TBytes bytes(size);
  uint32_t state = seed * 2654435761u + 1;
  for (uint8_t& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}

const TBytes& BigZeros() {
  static const TBytes zeros(size_t{64} << 20, 0);
  return zeros;
}

TBytes BrokenAfter(const TBytes& data, size_t goodBytes) {
  // Header (deflate, 32 KiB window, no dictionary), one stored block with the good bytes, then a
  // final block of the reserved type 3, which inflate rejects as a data error.
  TBytes stream = {0x78, 0x01, 0x00};
  uint16_t length = static_cast<uint16_t>(goodBytes);
  stream.push_back(static_cast<uint8_t>(length));
  stream.push_back(static_cast<uint8_t>(length >> 8));
  uint16_t check = static_cast<uint16_t>(~length);
  stream.push_back(static_cast<uint8_t>(check));
  stream.push_back(static_cast<uint8_t>(check >> 8));
  stream.insert(stream.end(), data.begin(), data.begin() + goodBytes);
  stream.push_back(0x07);
  stream.insert(stream.end(), 16, 0);
  return stream;
}

std::string HostPath(const std::wstring& path) {
  using TGetUnixFileName = char*(CDECL*)(const wchar_t*);
  auto getUnixFileName = reinterpret_cast<TGetUnixFileName>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!getUnixFileName) return {};
  char* unixPath = getUnixFileName(path.c_str());
  if (!unixPath) return {};
  std::string host = unixPath;
  HeapFree(GetProcessHeap(), 0, unixPath);
  return host;
}

void TE2ETest::SetUp() {
  static std::atomic<int> counter{0};
  wchar_t temp[MAX_PATH] = {};
  ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // A Chinese part in the folder name keeps every path the stub handles outside ASCII.
  dir_ = std::wstring(temp) + L"sfx 测试 " + runtime::ToWide(test->name()) + L" " +
         std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
  for (wchar_t& c : dir_) {
    if (c == L'/') c = L'_';
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
  ASSERT_TRUE(std::filesystem::create_directories(dir_));
}

void TE2ETest::TearDown() {
  driver_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
  std::filesystem::remove_all(dir_ + L" host", ignored);
}

const TBytes& TE2ETest::StubBytes() {
  static const TBytes bytes = [] {
    std::ifstream in(std::filesystem::path(windriver::FromHostPath(SFX_STUB_EXE)),
                     std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

std::wstring TE2ETest::WriteSfx(const TBytes& file, const std::wstring& name) {
  std::wstring path = dir_ + L"\\" + name;
  std::ofstream out(std::filesystem::path(path), std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  EXPECT_TRUE(out.good()) << runtime::FromWide(path);
  return path;
}

windriver::TWindowDriver& TE2ETest::Start(const std::wstring& exe,
                                          const windriver::TStartOptions& options) {
  driver_ = std::make_unique<windriver::TWindowDriver>();
  driver_->Start(exe, L"", options);
  return *driver_;
}

windriver::TDialogInfo TE2ETest::ExpectDialog() {
  std::optional<windriver::TDialogInfo> dialog = driver_->WaitForDialog(kTimeoutMs);
  if (!dialog) {
    ADD_FAILURE() << "no dialog appeared; log: " << ::testing::PrintToString(driver_->LogLines());
    return {};
  }
  return *dialog;
}

void TE2ETest::ExpectStoppedWindow(const Lines& log) {
  HWND main = driver_->MainWindow();
  EXPECT_TRUE(driver_->WaitUntil([&] { return driver_->ReadWindow(main).topmost; }, 3000))
      << "the window is topmost again after the dialog";
  EXPECT_TRUE(driver_->StaysQuiet(2500)) << "the window closed or a new dialog came by itself";
  EXPECT_EQ(driver_->LogLines(), log);
}

void TE2ETest::CloseAndExpectExitZero() {
  driver_->CloseMainWindow();
  ASSERT_TRUE(driver_->WaitForExit(kTimeoutMs));
  EXPECT_EQ(driver_->ExitCode(), 0u);
}

std::optional<TBytes> TE2ETest::ReadOut(const std::string& relativeUtf8) const {
  std::filesystem::path path(Out() + L"\\" + runtime::ToWide(relativeUtf8));
  if (!std::filesystem::is_regular_file(path)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TE2ETest::StartOnHost(const std::string& script) {
  static std::atomic<int> counter{0};
  // Beside the test's folder, so that its scripts show in no listing of it.
  const std::wstring folder = dir_ + L" host";
  std::filesystem::create_directories(folder);
  const std::wstring file = folder + L"\\" + std::to_wstring(counter++) + L".sh";
  PutFile(file, testsupport::ToBytes(script));
  std::wstring commandLine = L"\"/bin/sh\" \"" + runtime::ToWide(HostPath(file)) + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  std::wstring image = windriver::FromHostPath("/bin/sh");
  if (HostPath(file).empty() || !CreateProcessW(image.c_str(), commandLine.data(), nullptr, nullptr,
                                                FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

bool TE2ETest::RunOnHost(const std::string& script) {
  static std::atomic<int> counter{0};
  const std::wstring done = dir_ + L" host\\done-" + std::to_wstring(counter++);
  std::filesystem::create_directories(dir_ + L" host");
  if (!StartOnHost(script + "\ntouch '" + HostPath(done) + "'\n")) return false;
  for (int waited = 0; waited < 20000; waited += 20) {
    if (GetFileAttributesW(done.c_str()) != INVALID_FILE_ATTRIBUTES) {
      DeleteFileW(done.c_str());
      return true;
    }
    Sleep(20);
  }
  return false;
}

void TE2ETest::PutFile(const std::wstring& path, const TBytes& bytes) {
  std::ofstream out(std::filesystem::path(path), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good()) << runtime::FromWide(path);
}

std::vector<std::string> TE2ETest::NamesIn(const std::wstring& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(runtime::FromWide(entry.path().filename().wstring()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace e2e

// A self-extracting file signed by a real osslsigncode with a throwaway certificate from openssl:
// the stub extracts it exactly, and a security directory that lies gives the invalid-file box.
//
// The signing tools are the host's own programs. Wine starts a host program from CreateProcessW
// but gives no handle that waits for it, so each host command ends by creating a marker file.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/command_line.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/support/pe_builder.h"

namespace e2e {
namespace {

constexpr int kHostTimeoutMs = 60000;

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// A folder of the prefix's C: drive (an ASCII path, as the host commands get it) where the host
// makes the certificate and signs.
class THostWorkspace {
 public:
  THostWorkspace() {
    dir_ = L"C:\\sfx-signing-" + std::to_wstring(GetCurrentProcessId());
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
    std::filesystem::create_directories(dir_, ignored);
    host_ = HostPath(dir_);
  }
  ~THostWorkspace() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  const std::wstring& Dir() const { return dir_; }
  bool Ready() const { return !host_.empty(); }

  // Runs command with /bin/sh in the workspace; true when it succeeded. Its output goes to
  // host.log there (kept in log for the failure message).
  bool Run(const std::string& command, std::string& log) {
    std::wstring ok = dir_ + L"\\.done-ok", failed = dir_ + L"\\.done-failed";
    DeleteFileW(ok.c_str());
    DeleteFileW(failed.c_str());
    std::string script = "cd '" + host_ + "' && { " + command +
                         "; } >host.log 2>&1 && touch .done-ok || touch .done-failed";
    std::wstring line = L"sh -c " + runtime::QuoteArgument(runtime::ToWide(script));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
      log = "cannot start /bin/sh: error " + std::to_string(GetLastError());
      return false;
    }
    if (info.hThread) CloseHandle(info.hThread);
    if (info.hProcess) CloseHandle(info.hProcess);
    for (int waited = 0; waited < kHostTimeoutMs; waited += 50) {
      if (Exists(ok) || Exists(failed)) break;
      Sleep(50);
    }
    std::ifstream in(std::filesystem::path(dir_ + L"\\host.log"), std::ios::binary);
    log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return Exists(ok);
  }

  void Write(const std::wstring& name, const TBytes& bytes) {
    std::ofstream out(std::filesystem::path(dir_ + L"\\" + name), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  TBytes Read(const std::wstring& name) const {
    std::ifstream in(std::filesystem::path(dir_ + L"\\" + name), std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

 private:
  std::wstring dir_;
  std::string host_;
};

class SignedFileTest : public TE2ETest {
 protected:
  // The payload: a relative target folder, so that one signed file serves every test (each
  // starts it in its own folder).
  static const std::vector<std::pair<std::string, TBytes>>& Entries() {
    static const std::vector<std::pair<std::string, TBytes>> entries = {
        {"readme.txt", testsupport::ToBytes("signed\r\n")},
        {"bin/数据.bin", PseudoRandomBytes(70000, 7)},
        {"empty.txt", {}},
    };
    return entries;
  }

  // The unsigned file signed by osslsigncode, checked by osslsigncode verify; empty with a
  // failure recorded when the host could not do it. Made once.
  static const TBytes& Signed() {
    static const TBytes bytes = [] {
      THostWorkspace host;
      if (!host.Ready()) {
        ADD_FAILURE() << "not running under Wine: no host to sign on";
        return TBytes{};
      }
      TLayoutBuilder payload;
      payload.Metadata("", 0, "", "out");
      for (const auto& [name, data] : Entries()) payload.Entry(name, data);
      TBytes file = payload.Build(StubBytes());
      // Leave the signing some padding to add, as an older builder's file would need.
      if (file.size() % 8 == 0) file = payload.Entry("pad.txt", "p").Build(StubBytes());
      host.Write(L"setup.exe", file);
      std::string log;
      if (!host.Run("openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem "
                    "-days 2 -subj /CN=sfx-e2e-signing && "
                    "osslsigncode sign -h sha256 -certs cert.pem -key key.pem -in setup.exe "
                    "-out signed.exe && osslsigncode verify -CAfile cert.pem -in signed.exe",
                    log)) {
        ADD_FAILURE() << "signing on the host failed:\n" << log;
        return TBytes{};
      }
      return host.Read(L"signed.exe");
    }();
    return bytes;
  }

  void StartInOwnFolder(const TBytes& file) {
    windriver::TStartOptions options;
    options.workingDir = Dir();
    Start(WriteSfx(file), options);
  }
};

TEST_F(SignedFileTest, TheStubExtractsASignedFileExactly) {
  const TBytes& file = Signed();
  ASSERT_FALSE(file.empty());
  ASSERT_NE(testsupport::GetLe(file, testsupport::SecurityEntryOffset(file) + 4, 4), 0u)
      << "no certificate table recorded";
  StartInOwnFolder(file);

  windriver::TDialogInfo box = ExpectDialog();
  ASSERT_TRUE(box.hwnd);
  EXPECT_EQ(box.content, kFinishedBox);
  Lines expected = {kPreparing, std::string(kExtractingTo) + "out\\"};
  size_t count = 0;
  for (const auto& [name, data] : Entries()) {
    std::string mapped = name;
    for (char& c : mapped) {
      if (c == '/') c = '\\';
    }
    expected.push_back(kExtracted + mapped);
    EXPECT_EQ(ReadOut(mapped), data) << name;
    ++count;
  }
  if (ReadOut("pad.txt")) {
    expected.push_back(std::string(kExtracted) + "pad.txt");
    ++count;
  }
  expected.push_back(CompletionLine(count));
  EXPECT_EQ(Driver().LogLines(), expected);
  Driver().PressButton(box.hwnd, 1);
  ASSERT_TRUE(Driver().WaitForExit(kTimeoutMs));
  EXPECT_EQ(Driver().ExitCode(), 0u);
}

TEST_F(SignedFileTest, ALyingSecurityDirectoryGivesTheInvalidFileBox) {
  TBytes file = Signed();
  ASSERT_FALSE(file.empty());
  // The table said to be 8 bytes shorter: the trailer is still right before it, but a table that
  // does not end at the end of the file is none that signing wrote.
  size_t entry = testsupport::SecurityEntryOffset(file);
  testsupport::PutLe(file, entry + 4, testsupport::GetLe(file, entry + 4, 4) - 8, 4);
  StartInOwnFolder(file);

  windriver::TDialogInfo box = ExpectDialog();
  ASSERT_TRUE(box.hwnd);
  EXPECT_EQ(box.content, "错误：这不是一个有效的自解压文件！");
  EXPECT_EQ(Driver().LogLines(), Lines{});
  Driver().PressButton(box.hwnd, 1);
  ASSERT_TRUE(Driver().WaitForExit(kTimeoutMs));
  EXPECT_EQ(Driver().ExitCode(), 0u);
  EXPECT_FALSE(Exists(Out()));
}

}  // namespace
}  // namespace e2e

// The fixture of the end-to-end tests: a temporary folder on the prefix's C: drive, a
// self-extracting file made from the real stub's bytes and a payload from TLayoutBuilder, the
// program started through the window driver, and the files it left on disk.
#ifndef SFX_TESTS_E2E_E2E_FIXTURE_H_
#define SFX_TESTS_E2E_E2E_FIXTURE_H_

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/driver/window_driver.h"
#include "tests/support/layout_builder.h"
#include "tests/support/log_lines.h"

namespace e2e {

using testsupport::CompletionLine;
using testsupport::TBytes;
using testsupport::TLayoutBuilder;
using Lines = std::vector<std::string>;

inline constexpr int kTimeoutMs = 20000;

// The box and dialog texts the stub shows.
inline constexpr const char* kOkCaption = "确定(&O)";
inline constexpr const char* kAbortCaption = "中止";
inline constexpr const char* kPreparing = "正在准备解压...";
inline constexpr const char* kExtractingTo = "开始解压文件到: ";
inline constexpr const char* kExtracted = "已解压: ";
inline constexpr const char* kFinishedBox = "自解压完成！";

// The error dialog's content for an exception with this (already full-stopped) message.
std::string ErrorDialogContent(const std::string& message);
// The system's text for a Windows error code, as the stub quotes it: user's default language,
// one trailing CR LF removed.
std::string SystemText(DWORD code);
// Bytes that look random but are the same in every run.
TBytes PseudoRandomBytes(size_t size, uint32_t seed);
// 64 MiB of zeros: packs small, but takes the stub a good while to write, with no message
// handled meanwhile.
const TBytes& BigZeros();
// A zlib stream that inflates to the first goodBytes of data and then meets an invalid block.
TBytes BrokenAfter(const TBytes& data, size_t goodBytes);

// The host's path of a path in the prefix, as Wine maps it; empty when there is none.
std::string HostPath(const std::wstring& path);

class TE2ETest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static const TBytes& StubBytes();

  // The test's own folder (no trailing separator) and the target folder below it.
  const std::wstring& Dir() const { return dir_; }
  std::wstring Out() const { return dir_ + L"\\out"; }
  std::string OutUtf8() const { return runtime::FromWide(Out()); }
  // The log's first two lines for a run into Out().
  Lines RunHeader() const { return {kPreparing, kExtractingTo + OutUtf8() + "\\"}; }

  // Writes a self-extracting file into Dir() and returns its path.
  std::wstring WriteSfx(const TBytes& file, const std::wstring& name = L"setup.exe");
  // Starts exe through a new driver (the one before is ended).
  windriver::TWindowDriver& Start(const std::wstring& exe,
                                  const windriver::TStartOptions& options = {});
  windriver::TWindowDriver& Driver() { return *driver_; }
  // Waits for the next task dialog; fails the test when none comes.
  windriver::TDialogInfo ExpectDialog();

  // The ending of a run that an error stopped, once its dialog is answered with OK or cancelled:
  // the window stays open, topmost again, with log and no new dialog, and nothing starts.
  void ExpectStoppedWindow(const Lines& log);
  // Closes the window as its close box would; the program ends with exit code 0.
  void CloseAndExpectExitZero();

  // Reads a file under Out(); nullopt when it does not exist.
  std::optional<TBytes> ReadOut(const std::string& relativeUtf8) const;
  // Runs a shell script on the host (Wine starts a Unix program like any other), which plants
  // what Windows cannot make: links, hard links, a folder swapped under a running stub. StartOnHost
  // returns at once; RunOnHost waits (up to 20 s) until the script has ended and tells whether it
  // did. Wine gives no exit code for a host process, so a script's effect is what counts.
  bool StartOnHost(const std::string& script);
  bool RunOnHost(const std::string& script);

  // Writes bytes into a file at path, made anew.
  static void PutFile(const std::wstring& path, const TBytes& bytes);
  // The names in a folder (UTF-8, sorted); a failed entry leaves no temporary file among them.
  static std::vector<std::string> NamesIn(const std::wstring& folder);

 private:
  std::wstring dir_;
  std::unique_ptr<windriver::TWindowDriver> driver_;
};

}  // namespace e2e

#endif  // SFX_TESTS_E2E_E2E_FIXTURE_H_

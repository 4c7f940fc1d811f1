/*
 * Signs a self-extracting file by running an external tool, and lets the result replace the output
 * only after checking it. SignSelfExtractor first examines the input, then has SigningCommand
 * build the arguments and RunTool run them, with the signed copy going to a temporary name.
 * CheckPayload runs on both sides of the tool, so the same reading that admitted the input also
 * has to accept what came out. Only then is the copy renamed over the target, or copied into it
 * when the target is written through.
 */
#include "sfxkit/sign.h"

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include "payload/payload_reader.h"
#include "payload/pe_image.h"
#include "runtime/exceptions.h"
#include "runtime/file_stream.h"
#include "sfxkit/archive_verify.h"
#include "sfxkit/file_io.h"
#include "sfxkit/interrupt_cleanup.h"
#include "sfxkit/output_file.h"
#include "sfxkit/pack_pipeline.h"

#ifdef _WIN32
#include <process.h>
#include <windows.h>

#include "runtime/command_line.h"
#include "runtime/unique_handle.h"
#include "runtime/utf.h"
#else
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace fs = std::filesystem;

namespace sfxkit {
namespace {

[[noreturn]] void ToolMissing() {
  throw ESigningToolMissing(std::string(kSigningTool) +
                            " is not installed (or not on PATH), so sfxkit cannot sign; install "
                            "it (Debian and Ubuntu: apt install osslsigncode) or sign with "
                            "Microsoft's signtool as docs/signing.md shows");
}

#ifdef _WIN32
struct TProcessHandlePolicy {
  using TValue = HANDLE;
  // A zeroed PROCESS_INFORMATION holds null handles, so null is the empty value here.
  static TValue Invalid() noexcept { return nullptr; }
  static void Close(TValue value) noexcept { CloseHandle(value); }
};
using TUniqueProcessHandle = runtime::TUniqueAny<TProcessHandlePolicy>;

// Returns the tool's exit code after waiting for it without a time limit. Windows passes a single
// command line, so each argument is quoted on its own to keep a path with spaces in one piece.
int RunTool(const std::vector<std::string>& command) {
  std::wstring line;
  for (const std::string& arg : command) {
    if (!line.empty()) line += L' ';
    line += runtime::QuoteArgument(runtime::ToWide(arg));
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // The three standard handles reach the tool only because CreateProcessW is also told to inherit
  // handles (its TRUE argument).
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  // No application name: the system searches PATH for the first word and adds ".exe".
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &info)) {
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ToolMissing();
    throw std::runtime_error(std::string("cannot start ") + kSigningTool + " (Windows error " +
                             std::to_string(error) + ")");
  }
  // The caller owns both handles, the thread's too although it is not used, and these objects
  // close them on each way out.
  TUniqueProcessHandle process(info.hProcess);
  TUniqueProcessHandle thread(info.hThread);
  WaitForSingleObject(process.Get(), INFINITE);
  // Starts as a failure, so that an exit code that cannot be read is not taken for success.
  DWORD code = 1;
  GetExitCodeProcess(process.Get(), &code);
  return static_cast<int>(code);
}
#else
// Returns the exit status, or 128 plus the signal number when a signal ended the tool: signal 9
// gives 137. No shell is involved, so the arguments need no quoting.
int RunTool(const std::vector<std::string>& command) {
  // argv points into these strings, so the copy must stay unchanged until the tool has been
  // started. It is a copy because posix_spawnp takes pointers to non-const characters.
  std::vector<std::string> args = command;
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int error;
  // Declared outside the block below so that it lives through the wait for the tool.
  std::unique_ptr<TKillChildOnInterrupt> guard;
  {
    // No signal between starting the tool and guarding it; the tool starts with the signals as
    // they were.
    TBlockInterrupts blocked;
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setsigmask(&attributes, &blocked.OriginalMask());
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    // The error comes back as the return value, not in errno.
    error = posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (error == 0) guard = std::make_unique<TKillChildOnInterrupt>(pid);
  }
  if (error == ENOENT) ToolMissing();
  if (error != 0) {
    throw std::runtime_error(std::string("cannot start ") + kSigningTool + ": " + ErrnoText(error));
  }
  int status = 0;
  // A signal handled by this process can interrupt the wait, which is then simply taken up again.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      throw std::runtime_error(std::string("lost track of ") + kSigningTool + ": " +
                               ErrnoText(errno));
    }
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

// How file reads as a self-extracting file; why says what is missing when it does not.
struct TPayloadCheck {
  int64_t size = 0;
  int64_t tailSize = 0;   // what the reader skips after the trailer
  int64_t tableSize = 0;  // the certificate table's own size
  std::string why;
};

// Reads the file without changing it, and reports a missing trailer or metadata block in why
// instead of throwing, so that each caller can word its own message. The metadata is tried only
// once the trailer has been read.
TPayloadCheck CheckPayload(const fs::path& file) {
  TPayloadCheck check;
  runtime::TFileStream source(PathToUtf8(file), runtime::TFileMode::kOpenRead);
  check.size = source.Size();
  payload::TPayloadReader reader(source);
  payload::TMetadata metadata;
  if (!reader.ReadTrailer()) {
    check.why = "it has no \"LSFX\" trailer";
  } else if (!reader.ReadMetadata(metadata)) {
    check.why = "it has no metadata block (\"META\")";
  }
  check.tailSize = reader.TailSize();
  payload::TCertificateTable table;
  // Without a certificate table tableSize stays 0.
  if (payload::FindCertificateTable(source, table)) check.tableSize = table.size;
  return check;
}

}  // namespace

// Builds the arguments unquoted, one element each; RunTool does whatever quoting the platform
// needs. The result reads: osslsigncode sign -h sha256 -certs C -key K, then -ts with the server
// if one is given, then -in and -out.
std::vector<std::string> SigningCommand(const TSignRequest& request, const fs::path& output) {
  std::vector<std::string> command = {kSigningTool,        "sign", "-h",       "sha256", "-certs",
                                      request.certificate, "-key", request.key};
  if (!request.timestampUrl.empty()) {
    // RFC 3161, as signtool's /tr; osslsigncode's -t is the older Authenticode kind.
    command.insert(command.end(), {"-ts", request.timestampUrl});
  }
  command.insert(command.end(), {"-in", PathToUtf8(request.input), "-out", PathToUtf8(output)});
  return command;
}

namespace {

// Copies the file at from into to, straight through, piece by piece.
void CopyInto(const fs::path& from, TOutputFile& to) {
  runtime::TFileStream in(PathToUtf8(from), runtime::TFileMode::kOpenRead);
  std::vector<uint8_t> buffer(size_t{1} << 20);
  for (size_t n; (n = in.Read(buffer.data(), buffer.size())) > 0;) to.Write(buffer.data(), n);
}

}  // namespace

// The checks run before the tool starts, with the full verification last, after the cheaper tests
// of file type, trailer and size. Signing in place works because the tool has finished reading the
// input before the rename replaces it.
TSignResult SignSelfExtractor(const TSignRequest& request) {
  std::error_code ec;
  fs::file_status input = fs::status(request.input, ec);
  // A status call that fails is not reported here; CheckPayload opens the same path next.
  if (!ec && !fs::is_regular_file(input)) {
    throw std::runtime_error(Quoted(request.input) +
                             " is not a regular file, so sfxkit does not sign it");
  }
  TPayloadCheck before = CheckPayload(request.input);
  if (!before.why.empty()) {
    throw std::runtime_error(Quoted(request.input) + " is not a self-extracting file (" +
                             before.why + "), so sfxkit does not sign it");
  }
  if (before.size > kMaxSignableSize) {
    throw std::runtime_error(Quoted(request.input) + " is " + std::to_string(before.size) +
                             " bytes, more than 2 GiB, and Authenticode cannot sign a file that "
                             "large");
  }
  TSignResult result;
  result.problems = VerifyArchive(request.input).problems.size();
  // force passes over extraction problems only. The checks above and the one on the signed file
  // still hold.
  if (result.problems > 0 && !request.force) {
    throw std::runtime_error(Quoted(request.input) + " would not extract exactly (" +
                             std::to_string(result.problems) +
                             (result.problems == 1 ? " problem" : " problems") +
                             "; sfxkit verify lists them), so sfxkit does not sign it; --force "
                             "signs it anyway");
  }

  const TOutputTarget target = ResolveOutput(request.output);
  // The tool writes a file of its own, which must not exist yet; for a device it goes into the
  // temporary folder and is copied from there.
  const fs::path beside = target.kind == TOutputKind::kReplaceFile
                              ? target.path
                              : fs::temp_directory_path() / "signed.exe";
  TTemporaryName signedFile(beside, "sign");
  int status = RunTool(SigningCommand(request, signedFile.Path()));
  if (status != 0) {
    throw std::runtime_error(std::string(kSigningTool) + " could not sign " +
                             Quoted(request.input) + " (exit status " + std::to_string(status) +
                             "; its messages are above)");
  }
  TPayloadCheck after = CheckPayload(signedFile.Path());
  // A readable payload is not enough: with nothing after the trailer the tool has added no
  // signature, even though it exited with 0.
  if (!after.why.empty() || after.tailSize == 0) {
    throw std::runtime_error(
        std::string(kSigningTool) + " wrote a file that no longer reads as " +
        "a self-extracting file (" +
        (after.why.empty() ? "no certificate table after the payload" : after.why) + "); " +
        Quoted(request.output) + " was left as it was");
  }

  if (target.kind == TOutputKind::kWriteThrough) {
    TOutputFile out(target);
    CopyInto(signedFile.Path(), out);
    out.Commit();
  } else {
    // The tool created a new file, so the input's permissions are carried over, such as the
    // executable bit. This is best effort: the rename overwrites ec, so a failure here does not
    // stop the signing.
    fs::perms mode = fs::status(request.input, ec).permissions();
    if (!ec) fs::permissions(signedFile.Path(), mode, ec);
    fs::rename(signedFile.Path(), target.path, ec);
    if (ec) {
      throw std::runtime_error("cannot rename " + Quoted(signedFile.Path()) + " to " +
                               Quoted(target.path) + ": " + ErrorCodeText(ec));
    }
    // Reached only after the rename has succeeded; on each earlier exit signedFile is destroyed
    // without it.
    signedFile.Keep();
  }
  result.size = after.size;
  result.tableSize = after.tableSize;
  return result;
}

}  // namespace sfxkit

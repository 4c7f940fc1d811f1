#include "sfxkit/signing/sign.h"

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include "payload/payload_reader.h"
#include "payload/pe_image.h"
#include "runtime/exceptions.h"
#include "runtime/file_stream.h"
#include "sfxkit/archive/archive_verify.h"
#include "sfxkit/pack/pack_pipeline.h"
#include "sfxkit/system/display_text.h"
#include "sfxkit/system/error_text.h"
#include "sfxkit/system/interrupt_cleanup.h"
#include "sfxkit/system/output_file.h"
#include "sfxkit/system/paths.h"
#include "sfxkit/system/process.h"

namespace fs = std::filesystem;

namespace sfxkit {
namespace {

[[noreturn]] void ToolMissing() {
  throw ESigningToolMissing(std::string(kSigningTool) +
                            " is not installed (or not on PATH), so sfxkit cannot sign; install "
                            "it (Debian and Ubuntu: apt install osslsigncode) or sign with "
                            "Microsoft's signtool as docs/signing.md shows");
}

// How file reads as a self-extracting file; why says what is missing when it does not.
struct TPayloadCheck {
  int64_t size = 0;
  int64_t tailSize = 0;   // what the reader skips after the trailer
  int64_t tableSize = 0;  // the certificate table's own size
  std::string why;
};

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
  if (payload::FindCertificateTable(source, table)) check.tableSize = table.size;
  return check;
}

}  // namespace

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

TSignResult SignSelfExtractor(const TSignRequest& request) {
  std::error_code ec;
  fs::file_status input = fs::status(request.input, ec);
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
  int status;
  try {
    status = RunProgram(SigningCommand(request, signedFile.Path()));
  } catch (const EProgramNotFound&) {
    ToolMissing();
  }
  if (status != 0) {
    throw std::runtime_error(std::string(kSigningTool) + " could not sign " +
                             Quoted(request.input) + " (exit status " + std::to_string(status) +
                             "; its messages are above)");
  }
  TPayloadCheck after = CheckPayload(signedFile.Path());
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
    fs::perms mode = fs::status(request.input, ec).permissions();
    if (!ec) fs::permissions(signedFile.Path(), mode, ec);
    fs::rename(signedFile.Path(), target.path, ec);
    if (ec) {
      throw std::runtime_error("cannot rename " + Quoted(signedFile.Path()) + " to " +
                               Quoted(target.path) + ": " + ErrorCodeText(ec));
    }
    signedFile.Keep();
  }
  result.size = after.size;
  result.tableSize = after.tableSize;
  return result;
}

}  // namespace sfxkit

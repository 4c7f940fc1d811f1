/*
 * Signs a self-extracting file by running an external tool on it, and accepts the result only
 * after looking at it again. SignSelfExtractor leads: it turns away unfit inputs, has the archive
 * verified, takes the command line from SigningCommand and runs it into a temporary name.
 * CheckPayload serves on both sides of that run, first to decide whether the input may be signed,
 * then whether the signed copy still reads. When the tool fails, its captured text goes to
 * SigningFailureCause for a readable reason. Writing the requested output comes last, after the
 * checks have passed.
 */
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
#include "sfxkit/system/bounded_file.h"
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

// How file reads as a self-extracting file; why is the sentence of every command for what is
// missing when it does not.
struct TPayloadCheck {
  int64_t size = 0;
  int64_t tailSize = 0;   // what the reader skips after the trailer
  int64_t tableSize = 0;  // the certificate table's own size
  std::string why;
};

// Tries the trailer, then the metadata, and keeps the sentence for the first that does not read;
// an empty why means that both did. The reason is returned rather than thrown because the caller
// words it differently before and after signing.
TPayloadCheck CheckPayload(const fs::path& file) {
  TPayloadCheck check;
  runtime::TFileStream source(PathToUtf8(file), runtime::TFileMode::kOpenRead);
  check.size = source.Size();
  const TSignature signature = FindSignature(source);
  check.tableSize = signature.tableSize;
  payload::TPayloadReader reader(source);
  payload::TMetadata metadata;
  if (!reader.ReadTrailer()) {
    check.why = NotSelfExtractingSentence(file, signature);
  } else if (!reader.ReadMetadata(metadata)) {
    check.why = NoMetadataSentence(file, reader.MetadataOffset());
  }
  // Filled in even when why is set, so tailSize means something only once why has been found
  // empty.
  check.tailSize = reader.TailSize();
  return check;
}

bool Holds(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

// Looks for the tool's own wording, letter for letter and case included. The first match wins, so
// the order of the tests decides which cause is named when the output holds several of these
// messages.
std::string SigningFailureCause(const std::string& out, const TSignRequest& request) {
  const std::string certificate = "the certificate " + Quoted(PathFromUtf8(request.certificate));
  const std::string key = "the private key " + Quoted(PathFromUtf8(request.key));
  if (Holds(out, "Failed to read certificate file")) return certificate + " cannot be read";
  if (Holds(out, "Failed to read private key file")) return key + " cannot be read";
  if (Holds(out, "Failed to decode private key") || Holds(out, "bad decrypt")) {
    // An encrypted PEM key says so in its header.
    std::string head;
    // The key is read only to choose between two sentences. If that fails, head stays empty and
    // the answer is the one about the format, so a second error never hides the tool's failure.
    // The limit of 1 << 20 bytes (1 MiB) keeps a wrong, huge file from being loaded.
    try {
      const std::vector<uint8_t> bytes = ReadBoundedFile(PathFromUtf8(request.key), 1 << 20, "");
      head.assign(bytes.begin(), bytes.end());
    } catch (const std::runtime_error&) {
    }
    if (Holds(head, "ENCRYPTED")) {
      return key +
             " is encrypted, and osslsigncode got no right password for it (it asks on the "
             "terminal)";
    }
    return key + " is in no format osslsigncode reads (PEM or DER)";
  }
  if (Holds(out, "No certificate found")) {
    return certificate +
           " holds no certificate in a format osslsigncode reads (PEM or DER; "
           "a .pfx or .p12 file does not work here)";
  }
  if (Holds(out, "key values mismatch") || Holds(out, "consistency of a private key")) {
    return key + " does not belong to " + certificate;
  }
  if (Holds(out, "timestamping failed") || Holds(out, "HTTP failure")) {
    // The URL comes from the request, so DisplayText turns its control bytes into \xNN before it
    // reaches a terminal.
    return "the time-stamp server \"" + DisplayText(request.timestampUrl) +
           "\" gave no time stamp (is the URL right, and can this machine reach it?)";
  }
  return {};
}

// With a time-stamp server the result is: osslsigncode sign -h sha256 -certs c.pem -key k.pem -ts
// URL -in a.exe -out b.exe. Without one, the -ts pair is left out altogether.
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
  // Writes the n bytes just read, not the whole buffer: the last piece is usually shorter, and the
  // rest of the buffer still holds bytes of the piece before.
  for (size_t n; (n = in.Read(buffer.data(), buffer.size())) > 0;) to.Write(buffer.data(), n);
}

}  // namespace

TSignResult SignSelfExtractor(const TSignRequest& request) {
  std::error_code ec;
  if (std::string why = WhyInputRefused(request.input, "", "sign"); !why.empty()) {
    throw std::runtime_error(why);
  }
  // Both files are tested here so that a wrong path is reported by its role before the archive is
  // verified and the tool started. The pairs hold pointers, which spares copying the strings.
  for (const auto& [file, what] : {std::pair{&request.certificate, "the certificate"},
                                   std::pair{&request.key, "the private key"}}) {
    if (std::string why = WhyInputRefused(PathFromUtf8(*file), what, "sign"); !why.empty()) {
      throw std::runtime_error(why);
    }
  }
  TPayloadCheck before = CheckPayload(request.input);
  if (!before.why.empty()) throw std::runtime_error(before.why + ", so sfxkit does not sign it");
  if (before.size > kMaxSignableSize) {
    throw std::runtime_error(Quoted(request.input) + " is " + std::to_string(before.size) +
                             " bytes, more than 2 GiB, and Authenticode cannot sign a file that "
                             "large");
  }
  TSignResult result;
  // The count is kept in the result even when force lets the signing go on, so the caller can
  // still tell how many problems the signed file carries.
  result.problems = VerifyArchive(request.input).problems.size();
  if (result.problems > 0 && !request.force) {
    throw std::runtime_error(Quoted(request.input) + " would not extract exactly (" +
                             std::to_string(result.problems) +
                             (result.problems == 1 ? " problem" : " problems") +
                             "; sfxkit verify lists them), so sfxkit does not sign it; --force "
                             "signs it anyway");
  }

  const TOutputTarget target = ResolveOutput(request.output);
  // The tool writes a file of its own, which must not exist yet; for a device, a FIFO or a
  // descriptor it goes into the temporary folder and is copied from there.
  const fs::path beside = target.kind == TOutputKind::kReplaceFile
                              ? target.path
                              : fs::temp_directory_path() / "signed.exe";
  TTemporaryName signedFile(beside, "sign");
  int status;
  std::string toolOutput;
  try {
    const std::vector<std::string> command = SigningCommand(request, signedFile.Path());
    // With showToolOutput nothing is captured and toolOutput stays empty, which is why the failure
    // branch below has a separate sentence that gives the exit status and points to the messages
    // already shown.
    status =
        request.showToolOutput ? RunProgram(command) : RunProgramCapturing(command, toolOutput);
  } catch (const EProgramNotFound&) {
    ToolMissing();
  }
  if (status != 0) {
    const std::string cause = SigningFailureCause(toolOutput, request);
    const std::string start =
        std::string(kSigningTool) + " could not sign " + Quoted(request.input);
    if (request.showToolOutput) {
      throw std::runtime_error(start + " (exit status " + std::to_string(status) +
                               "; its messages are above)");
    }
    throw std::runtime_error(start + ": " +
                             (cause.empty() ? "exit status " + std::to_string(status) : cause) +
                             "; sfxkit sign -v shows its own messages");
  }
  TPayloadCheck after = CheckPayload(signedFile.Path());
  // Exit status 0 is not taken as proof. The payload must still be found, and something must
  // follow its trailer, since the certificate table is appended there; a tailSize of 0 means that
  // no table was added.
  if (!after.why.empty() || after.tailSize == 0) {
    throw std::runtime_error(
        std::string(kSigningTool) + " wrote a file that no longer reads as " +
        "a self-extracting file (" +
        (after.why.empty() ? "no certificate table after the payload" : after.why) + "); " +
        Quoted(request.output) + " was left as it was");
  }

  if (target.kind != TOutputKind::kReplaceFile) {
    // Opened only now because bytes sent to a device, a FIFO or a descriptor cannot be taken back,
    // so nothing may go out before the signed copy has been checked.
    TOutputFile out(target);
    CopyInto(signedFile.Path(), out);
    out.Commit();
  } else {
    // The new file takes over the input's permission bits, so an executable input stays
    // executable. Failing to read or set them does not stop the signing: rename sets ec anew, and
    // only its outcome is tested.
    fs::perms mode = fs::status(request.input, ec).permissions();
    if (!ec) fs::permissions(signedFile.Path(), mode, ec);
    fs::rename(signedFile.Path(), target.path, ec);
    if (ec) {
      throw std::runtime_error("cannot rename " + Quoted(signedFile.Path()) + " to " +
                               Quoted(target.path) + ": " + ErrorCodeText(ec));
    }
    // Must come after the rename has succeeded: on the throw above, signedFile still answers for
    // the temporary file.
    signedFile.Keep();
  }
  result.size = after.size;
  result.tableSize = after.tableSize;
  return result;
}

}  // namespace sfxkit

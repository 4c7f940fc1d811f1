// Signing a self-extracting file with Authenticode by running osslsigncode, and the checks around
// it: the input must be a self-extracting file small enough to sign, and the signed file must
// still read as one before it replaces anything.
#ifndef SFX_SFXKIT_SIGNING_SIGN_H_
#define SFX_SFXKIT_SIGNING_SIGN_H_

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace sfxkit {

inline constexpr char kSigningTool[] = "osslsigncode";

struct TSignRequest {
  std::filesystem::path input;
  std::filesystem::path
      output;                // the same as input to sign in place; see sfxkit/system/output_file.h
  std::string certificate;   // PEM or DER certificate (chain) file
  std::string key;           // its private key, PEM or DER
  std::string timestampUrl;  // an RFC 3161 time-stamp server; empty: none
  bool force = false;        // sign even a file that `sfxkit verify` finds problems in
  bool showToolOutput = false;  // the tool's own messages go to this process's stderr
};

// The signing tool could not be started at all (not installed, or not on PATH).
class ESigningToolMissing : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The command line that signs input into output: the tool's name, then its arguments.
std::vector<std::string> SigningCommand(const TSignRequest& request,
                                        const std::filesystem::path& output);

// What most likely made the tool fail, from its messages and the request, as a phrase that ends
// a sentence ("the private key \"k.pem\" does not belong to the certificate \"c.pem\""); empty
// when its messages name no cause sfxkit knows.
std::string SigningFailureCause(const std::string& toolOutput, const TSignRequest& request);

struct TSignResult {
  int64_t size = 0;       // of the signed file
  int64_t tableSize = 0;  // of its certificate table
  size_t problems = 0;    // what verify found in the input (signed only with force)
};

// Signs request.input, which must be a regular file, into request.output as
// sfxkit/system/output_file.h resolves it: for a file (or nothing yet), through a temporary file
// beside it, which replaces it only once the signed file reads as a self-extracting file; for a
// device, a FIFO or a descriptor ("-"), through a temporary file in the system's temporary folder
// whose bytes are then written straight into it. First runs the stub's extraction over a model of
// Windows, as `sfxkit verify` does, and refuses an input it finds problems in unless request.force.
// The tool's own messages go to this process's stderr with request.showToolOutput; otherwise they
// are kept, and a failure of the tool is one sentence with its likely cause (SigningFailureCause).
// A signal that ends the process kills the tool and removes the temporary file. Throws
// ESigningToolMissing when the tool cannot be started, std::runtime_error with a sentence for
// everything else (a certificate or key that cannot be read, an input that is not a
// self-extracting file, would not extract exactly or is too large to sign, an output that cannot
// be written, the tool failing, a result that does not read).
TSignResult SignSelfExtractor(const TSignRequest& request);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_SIGNING_SIGN_H_

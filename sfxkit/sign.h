// Signing a self-extracting file with Authenticode by running osslsigncode, and the checks around
// it: the input must be a self-extracting file small enough to sign, and the signed file must
// still read as one before it replaces anything.
#ifndef SFX_SFXKIT_SIGN_H_
#define SFX_SFXKIT_SIGN_H_

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace sfxkit {

inline constexpr char kSigningTool[] = "osslsigncode";

struct TSignRequest {
  std::filesystem::path input;
  std::filesystem::path output;  // the same as input to sign in place
  std::string certificate;       // PEM or DER certificate (chain) file
  std::string key;               // its private key, PEM or DER
  std::string timestampUrl;      // an RFC 3161 time-stamp server; empty: none
};

// The signing tool could not be started at all (not installed, or not on PATH).
class ESigningToolMissing : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The command line that signs input into output: the tool's name, then its arguments.
std::vector<std::string> SigningCommand(const TSignRequest& request,
                                        const std::filesystem::path& output);

struct TSignResult {
  int64_t size = 0;       // of the signed file
  int64_t tableSize = 0;  // of its certificate table
};

// Signs request.input into request.output through a temporary file beside the output, which
// replaces the output only once the signed file reads as a self-extracting file. The tool's own
// messages go to this process's stderr. Throws ESigningToolMissing when the tool cannot be
// started, std::runtime_error with a sentence for everything else (an input that is not a
// self-extracting file or is too large to sign, the tool failing, a result that does not read).
TSignResult SignSelfExtractor(const TSignRequest& request);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_SIGN_H_

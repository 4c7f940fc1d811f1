// Running another program to its end: the builder's one way to start a tool (osslsigncode).
#ifndef SFX_SFXKIT_SYSTEM_PROCESS_H_
#define SFX_SFXKIT_SYSTEM_PROCESS_H_

#include <stdexcept>
#include <string>
#include <vector>

namespace sfxkit {

// The program could not be found (not installed, or not on PATH).
class EProgramNotFound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Runs command (the program's name, looked up on PATH, then its arguments, each passed as one
// argument whatever it holds) with this process's standard input, output and error, and waits
// for it. Returns its exit status; on POSIX 128 + the signal's number when a signal ended it.
// A signal that ends this process meanwhile ends the program too (sfxkit/system/
// interrupt_cleanup.h). Throws EProgramNotFound, or std::runtime_error with a sentence naming
// the program when it cannot be started or waited for.
int RunProgram(const std::vector<std::string>& command);

// The most of a program's output RunProgramCapturing keeps; the rest is read and dropped.
inline constexpr size_t kMaxCapturedOutput = size_t{1} << 20;

// The same, but the program's standard output and error both go into output (its first
// kMaxCapturedOutput bytes) instead of this process's; its standard input stays this process's.
int RunProgramCapturing(const std::vector<std::string>& command, std::string& output);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_SYSTEM_PROCESS_H_

// Where the running program's own executable file is (Windows).
#ifndef SFX_RUNTIME_EXECUTABLE_PATH_H_
#define SFX_RUNTIME_EXECUTABLE_PATH_H_

#include <string>

namespace runtime {

// The full path of the running program's own executable file, UTF-8; "" when the system cannot
// give it.
std::string ExecutablePath();

}  // namespace runtime

#endif  // SFX_RUNTIME_EXECUTABLE_PATH_H_

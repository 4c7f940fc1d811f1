// The few file-system services the stub needs beyond streams (Windows, wide API, UTF-8 paths).
#ifndef SFX_RUNTIME_FILE_SYSTEM_H_
#define SFX_RUNTIME_FILE_SYSTEM_H_

#include <string>

namespace runtime {

// True when a file that is not a directory exists at path; a symbolic link is judged by its
// target.
bool FileExists(const std::string& path);
bool DirectoryExists(const std::string& path);
// Creates dir and every missing parent. Failures are not reported: the caller finds out when it
// creates a file there.
void ForceDirectories(const std::string& dir);
// The full path of the running program's own executable file.
std::string ExecutablePath();

}  // namespace runtime

#endif  // SFX_RUNTIME_FILE_SYSTEM_H_

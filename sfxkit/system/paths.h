// Paths at the builder's edges: UTF-8 strings on the command line and in messages,
// std::filesystem::path inside. On Windows every path goes through the wide API, so names outside
// the ANSI code page work.
#ifndef SFX_SFXKIT_SYSTEM_PATHS_H_
#define SFX_SFXKIT_SYSTEM_PATHS_H_

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace sfxkit {

std::filesystem::path PathFromUtf8(std::string_view utf8);
// On Linux the name's bytes as they are (possibly not UTF-8); on Windows UTF-8 from UTF-16.
std::string PathToUtf8(const std::filesystem::path& path);
// Where path finally leads, every symbolic link and junction on the way resolved: fs::canonical,
// on Windows GetFinalPathNameByHandleW (which also sees through the links that Wine shows as
// plain files). Sets ec when path leads nowhere.
std::filesystem::path FinalPath(const std::filesystem::path& path, std::error_code& ec);
// True when path itself (not what it leads to) is a symbolic link or junction.
bool IsLink(const std::filesystem::path& path);
// True when a and b, links followed, are the same file: the same device and inode (on Windows
// the same volume and file index), also for a FIFO or device, which std::filesystem::equivalent
// will not compare. False when either cannot be looked at.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_SYSTEM_PATHS_H_

// Paths and texts at the builder's edges. Paths are UTF-8 strings on the command line and in
// messages and std::filesystem::path inside; on Windows every path goes through the wide API, so
// names outside the ANSI code page work. Files themselves are read and written through the
// runtime's streams (runtime/file_stream.h).
#ifndef SFX_SFXKIT_FILE_IO_H_
#define SFX_SFXKIT_FILE_IO_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "runtime/exceptions.h"

namespace sfxkit {

std::filesystem::path PathFromUtf8(std::string_view utf8);
// On Linux the name's bytes as they are (possibly not UTF-8); on Windows UTF-8 from UTF-16.
std::string PathToUtf8(const std::filesystem::path& path);
// Text for a terminal: well-formed UTF-8 as it is, every other byte (a control character, or one
// that is not part of a well-formed sequence: overlong forms and surrogates included) as \xNN.
std::string DisplayText(std::string_view bytes);
// A path for messages, as DisplayText shows it.
std::string DisplayPath(const std::filesystem::path& path);
// "\"" + DisplayPath(path) + "\"".
std::string Quoted(const std::filesystem::path& path);

// Where path finally leads, every symbolic link and junction on the way resolved: fs::canonical,
// on Windows GetFinalPathNameByHandleW (which also sees through the links that Wine shows as
// plain files). Sets ec when path leads nowhere.
std::filesystem::path FinalPath(const std::filesystem::path& path, std::error_code& ec);
// True when path itself (not what it leads to) is a symbolic link or junction.
bool IsLink(const std::filesystem::path& path);

// All of the regular file at path, which what names in messages ("the stub"): a FIFO or device is
// never opened, a folder never read, and a file of more than limit bytes is refused before it is
// read (and never read beyond limit + 1 bytes, should it grow). Throws std::runtime_error with
// one sentence, without its full stop, naming the file.
std::vector<uint8_t> ReadBoundedFile(const std::filesystem::path& path, int64_t limit,
                                     const std::string& what);

// The C library's text for an errno value, lower-case first letter, as a message ends in it.
std::string ErrnoText(int error);
// The same for an error code of std::filesystem (an errno value, or on Windows a system error).
std::string ErrorCodeText(const std::error_code& error);
// The system's text for the error of the call that just failed (errno, or on Windows
// GetLastError()), as ErrnoText gives it. Call it before anything else can change that error.
std::string LastErrorText();
// The system's reason in a stream's failure `Unable to open file "<path>": <reason>` (or create),
// as a message ends in it; the whole message when it has another form.
std::string StreamFailureReason(const runtime::Exception& e, std::string_view path);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_FILE_IO_H_

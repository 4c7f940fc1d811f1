// Reading a small input file whole (a stub, an icon), with the checks that keep a FIFO, a
// device or a huge file from being read.
#ifndef SFX_SFXKIT_SYSTEM_BOUNDED_FILE_H_
#define SFX_SFXKIT_SYSTEM_BOUNDED_FILE_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sfxkit {

// All of the regular file at path, which what names in messages ("the stub"): a FIFO or device is
// never opened, a folder never read, and a file of more than limit bytes is refused before it is
// read (and never read beyond limit + 1 bytes, should it grow). Throws std::runtime_error with
// one sentence, without its full stop, naming the file.
std::vector<uint8_t> ReadBoundedFile(const std::filesystem::path& path, int64_t limit,
                                     const std::string& what);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_SYSTEM_BOUNDED_FILE_H_

// The builder's input files: the checks that say in one sentence why a file cannot be read
// (it is not there, it is a folder, a FIFO, ...), and reading a small one whole (a stub, an
// icon, a file list).
#ifndef SFX_SFXKIT_SYSTEM_BOUNDED_FILE_H_
#define SFX_SFXKIT_SYSTEM_BOUNDED_FILE_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sfxkit {

// Why the file at path cannot be read as a regular file, which what names in the sentence ("the
// stub", or "" for a plain FILE): `cannot read the stub "s.exe": no such file`, `the stub "d"
// is a folder, not a file`, and for "-" that standard input cannot serve a file that must be
// sought in (command, such as "list", names who needs it). A sentence without its full stop;
// empty when the file can be read. Looks without opening: a FIFO would wait for a writer.
std::string WhyInputRefused(const std::filesystem::path& path, const std::string& what,
                            const std::string& command = "sfxkit");

// All of the regular file at path, which what names in messages ("the stub"): a FIFO or device is
// never opened, a folder never read, and a file of more than limit bytes is refused before it is
// read (and never read beyond limit + 1 bytes, should it grow). Throws std::runtime_error with
// one sentence, without its full stop, naming the file.
std::vector<uint8_t> ReadBoundedFile(const std::filesystem::path& path, int64_t limit,
                                     const std::string& what);

// All of path read front to back, "-" being standard input: a regular file, a pipe or a FIFO
// (which is waited for), at most limit bytes. Throws std::runtime_error with one sentence,
// without its full stop, naming it as what does ("the file list").
std::vector<uint8_t> ReadSequentialFile(const std::filesystem::path& path, int64_t limit,
                                        const std::string& what);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_SYSTEM_BOUNDED_FILE_H_

// The stub a pack starts with: the one built into sfxkit, or the file --stub names. Either must
// be what the payload can follow: a PE32 executable for i386 with the Windows GUI subsystem, at
// most kMaxStubSize bytes, that carries no payload of its own.
#ifndef SFX_SFXKIT_PE_STUB_IMAGE_H_
#define SFX_SFXKIT_PE_STUB_IMAGE_H_

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace sfxkit {

// Far above the stub's own size (some 130 KiB), far below what would strain memory.
inline constexpr int64_t kMaxStubSize = int64_t{16} << 20;

// Why bytes cannot serve as the stub, as a phrase that completes "the stub ...": "is a console
// program, not a Windows GUI program". Empty when they can.
std::string WhyStubRefused(const std::vector<uint8_t>& bytes);

// Reads the stub at path as ReadBoundedFile does (sfxkit/system/bounded_file.h), at most
// kMaxStubSize bytes, and checks it with WhyStubRefused. Throws std::runtime_error with one
// sentence (without its full stop) naming the file.
std::vector<uint8_t> LoadStub(const std::filesystem::path& path);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_PE_STUB_IMAGE_H_

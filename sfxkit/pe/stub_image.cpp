#include "sfxkit/pe/stub_image.h"

#include <cstring>
#include <stdexcept>

#include "payload/payload_reader.h"
#include "payload/pe_image.h"
#include "runtime/memory_stream.h"
#include "sfxkit/pe/byte_buffer.h"
#include "sfxkit/system/bounded_file.h"
#include "sfxkit/system/display_text.h"

namespace fs = std::filesystem;

namespace sfxkit {

namespace {

// The little-endian field of width (2 or 4) bytes at offset, or -1 when bytes end before it.
int64_t Field(const std::vector<uint8_t>& bytes, int64_t offset, int width) {
  TByteView view(bytes);
  if (width == 2) {
    uint16_t value;
    return view.U16(offset, value) ? static_cast<int64_t>(value) : -1;
  }
  uint32_t value;
  return view.U32(offset, value) ? static_cast<int64_t>(value) : -1;
}

}  // namespace

std::string WhyStubRefused(const std::vector<uint8_t>& bytes) {
  using namespace payload;
  if (bytes.size() < 2 || std::memcmp(bytes.data(), kDosMagic, 2) != 0) {
    return "is not a Windows executable (it does not begin with \"MZ\")";
  }
  const int64_t peOffset = Field(bytes, kPeHeaderOffsetOffset, 4);
  if (peOffset < 0 || Field(bytes, peOffset, 4) < 0 ||
      std::memcmp(bytes.data() + peOffset, kPeSignature, kPeSignatureSize) != 0) {
    return "is not a Windows executable (it has no \"PE\" header; an MS-DOS program?)";
  }
  const int64_t coff = peOffset + kPeSignatureSize;
  const int64_t machine = Field(bytes, coff + kCoffMachineOffset, 2);
  const int64_t characteristics = Field(bytes, coff + kCoffCharacteristicsOffset, 2);
  const int64_t optionalSize = Field(bytes, coff + kCoffSizeOfOptionalHeaderOffset, 2);
  const int64_t optional = coff + kCoffHeaderSize;
  const int64_t magic = Field(bytes, optional, 2);
  if (characteristics < 0 || magic < 0) return "is cut short inside its PE header";
  if (machine == kMachineAmd64 || magic == kOptionalMagicPe32Plus) {
    return "is a 64-bit executable; the stub must be a 32-bit one (PE32, i386)";
  }
  if (machine != kMachineI386 || magic != kOptionalMagicPe32) {
    return "is not an executable for i386 (machine " + std::to_string(machine) +
           "); the stub must be a 32-bit one (PE32, i386)";
  }
  if ((characteristics & kCharacteristicDll) != 0) return "is a DLL, not a program";
  if ((characteristics & kCharacteristicExecutable) == 0) {
    return "is not marked as an executable image (an object file?)";
  }
  const int64_t subsystem =
      optionalSize > kSubsystemOffset + 1 ? Field(bytes, optional + kSubsystemOffset, 2) : -1;
  if (subsystem == kSubsystemWindowsConsole) {
    return "is a console program, not a Windows GUI program";
  }
  if (subsystem != kSubsystemWindowsGui) {
    return "is not a Windows GUI program (subsystem " + std::to_string(subsystem) + ")";
  }
  runtime::TMemoryStream image(bytes);
  payload::TPayloadReader reader(image);
  if (reader.ReadTrailer()) {
    return "already carries a payload of its own (it is a self-extracting file); give the stub "
           "it was made from";
  }
  return {};
}

std::vector<uint8_t> LoadStub(const fs::path& path) {
  std::vector<uint8_t> bytes = ReadBoundedFile(path, kMaxStubSize, "the stub");
  if (std::string why = WhyStubRefused(bytes); !why.empty()) {
    throw std::runtime_error("the stub " + Quoted(path) + " " + why);
  }
  return bytes;
}

}  // namespace sfxkit

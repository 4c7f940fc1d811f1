/*
 * Decides whether a file's bytes can serve as the stub that a payload is appended to. LoadStub
 * reads the file under a size limit and hands the bytes to WhyStubRefused, which parses the PE
 * headers once and tests them from the broadest mismatch to the narrowest. The first test that
 * fails gives the phrase, and LoadStub turns it into an exception.
 */
#include "sfxkit/pe/stub_image.h"

#include <stdexcept>

#include "payload/payload_reader.h"
#include "payload/pe_image.h"
#include "runtime/memory_stream.h"
#include "sfxkit/system/bounded_file.h"
#include "sfxkit/system/display_text.h"

namespace fs = std::filesystem;

namespace sfxkit {

std::string WhyStubRefused(const std::vector<uint8_t>& bytes) {
  using namespace payload;
  runtime::TMemoryStream image(bytes);
  TPeHeaders headers;
  switch (ReadPeHeaders(image, headers)) {
    case TPeHeadersRead::kNoDosMagic:
      return "is not a Windows executable (it does not begin with \"MZ\")";
    case TPeHeadersRead::kNoPeSignature:
      return "is not a Windows executable (it has no \"PE\" header; an MS-DOS program?)";
    case TPeHeadersRead::kCoffCutShort:
    case TPeHeadersRead::kNoOptionalMagic:
      return "is cut short inside its PE header";
    case TPeHeadersRead::kRead:
      break;
  }
  const int64_t machine = headers.machine;
  const uint16_t magic = headers.optionalMagic;
  // Either sign is enough, so a PE32+ image for a processor other than AMD64 also gets the 64-bit
  // message, not the one with the machine number.
  if (machine == kMachineAmd64 || magic == kOptionalMagicPe32Plus) {
    return "is a 64-bit executable; the stub must be a 32-bit one (PE32, i386)";
  }
  if (machine != kMachineI386 || magic != kOptionalMagicPe32) {
    return "is not an executable for i386 (machine " + std::to_string(machine) +
           "); the stub must be a 32-bit one (PE32, i386)";
  }
  if ((headers.characteristics & kCharacteristicDll) != 0) return "is a DLL, not a program";
  if ((headers.characteristics & kCharacteristicExecutable) == 0) {
    return "is not marked as an executable image (an object file?)";
  }
  // A field that cannot be read counts as subsystem -1, which matches neither constant and so is
  // refused below.
  uint32_t value = 0;
  const int64_t subsystem =
      ReadOptionalHeaderField(image, headers, kSubsystemOffset, 2, value) ? int64_t{value} : -1;
  if (subsystem == kSubsystemWindowsConsole) {
    return "is a console program, not a Windows GUI program";
  }
  if (subsystem != kSubsystemWindowsGui) {
    return "is not a Windows GUI program (subsystem " + std::to_string(subsystem) + ")";
  }
  payload::TPayloadReader reader(image);
  if (reader.ReadTrailer()) {
    return "already carries a payload of its own (it is a self-extracting file); give the stub "
           "it was made from";
  }
  return {};
}

std::vector<uint8_t> LoadStub(const fs::path& path) {
  std::vector<uint8_t> bytes = ReadBoundedFile(path, kMaxStubSize, "the stub");
  // Each phrase begins with its verb, so that it follows the file's name as one sentence.
  if (std::string why = WhyStubRefused(bytes); !why.empty()) {
    throw std::runtime_error("the stub " + Quoted(path) + " " + why);
  }
  return bytes;
}

}  // namespace sfxkit

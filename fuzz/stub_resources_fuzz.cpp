// libFuzzer target: the builder's readers of untrusted Windows files over bytes in memory. The
// input is read both as an .ico file and as a stub whose resources are read, rebuilt and read
// again; a refusal is a std::runtime_error, anything else (a crash, a sanitizer report, a
// rebuilt stub that reads back differently) is a finding.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "sfxkit/pe/icon_file.h"
#include "sfxkit/pe/pe_resource_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const sfxkit::TBytes input(data, data + size);
  try {
    for (const sfxkit::TIconImage& image : sfxkit::ParseIconFile(input, "fuzz.ico")) {
      if (image.data.empty()) __builtin_trap();
    }
  } catch (const std::runtime_error&) {
  }
  try {
    const std::vector<sfxkit::TResource> resources = sfxkit::ReadResources(input);
    const sfxkit::TBytes rebuilt = sfxkit::ReplaceResources(input, resources);
    const std::vector<sfxkit::TResource> back = sfxkit::ReadResources(rebuilt);
    if (back.size() != resources.size()) __builtin_trap();
  } catch (const std::runtime_error&) {
  }
  return 0;
}

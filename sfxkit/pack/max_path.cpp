#include "sfxkit/pack/max_path.h"

#include "payload/entry_name.h"
#include "runtime/path.h"
#include "runtime/utf.h"

namespace sfxkit {

size_t WindowsPathLength(std::string_view utf8) { return runtime::Utf8ToUtf16(utf8).size(); }

std::string StubEntryPath(std::string_view targetDir, std::string_view storedName) {
  return runtime::IncludeTrailingDelimiter(std::string(targetDir)) +
         payload::MapEntryName(storedName);
}

}  // namespace sfxkit

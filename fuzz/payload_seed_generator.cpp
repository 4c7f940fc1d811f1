// Writes the seed corpus of the fuzz targets: small self-extracting files of the kinds the tests
// make, good, damaged and hostile, one file each into the folder given.
#include <cstdio>
#include <string>
#include <vector>

#include "runtime/utf.h"
#include "sfxkit/file_systems/windows_short_names.h"
#include "tests/support/hostile_layouts.h"
#include "tests/support/layout_builder.h"
#include "tests/support/pe_builder.h"

namespace {

using testsupport::TBytes;
using testsupport::TLayoutBuilder;

const TBytes kStub = testsupport::ToBytes("MZ\x90stub");

bool WriteSeed(const std::string& dir, const std::string& name, const TBytes& bytes) {
  std::string path = dir + "/" + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SEED_DIR\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  std::vector<std::pair<std::string, TBytes>> seeds;
  auto meta = [](int32_t options, const char* runTarget) {
    TLayoutBuilder b;
    b.Metadata(runTarget, options, "快捷方式", "C:\\目标");
    return b;
  };
  seeds.emplace_back("stub", kStub);
  seeds.emplace_back("empty-payload", meta(0, "").Build(kStub));
  seeds.emplace_back("three-entries", meta(5, "bin/app.exe")
                                          .Entry("a.txt", "alpha")
                                          .Entry("子目录/b.txt", std::string(3000, 'b'))
                                          .Entry("c", "")
                                          .Build(kStub));
  seeds.emplace_back("stored-level-0",
                     meta(0, "x").Entry("raw.bin", std::string(20000, '\x5a'), 0).Build(kStub));
  {
    TBytes z = testsupport::ZlibCompress("abcdef");
    z.back() ^= 1;
    seeds.emplace_back("bad-check", meta(0, "").EntryPacked("a", 6, z).Build(kStub));
  }
  seeds.emplace_back("unpacked-smaller",
                     meta(0, "")
                         .EntryPacked("cut", 3, testsupport::ZlibCompress("abcdef"))
                         .Entry("n", "n")
                         .Build(kStub));
  seeds.emplace_back(
      "unpacked-zero",
      meta(0, "").EntryPacked("z", 0, testsupport::ZlibCompress("ignored")).Build(kStub));
  {
    TLayoutBuilder b = meta(0, "");
    b.Entry("a", "1").Int32(0).Raw("tail");
    seeds.emplace_back("name-length-0", b.Build(kStub));
  }
  seeds.emplace_back("refused-name", meta(0, "").Entry("a", "1").Entry("../x", "2").Build(kStub));
  {
    TLayoutBuilder b = meta(0, "");
    TBytes z = testsupport::ZlibCompress("truncated");
    b.String("t").Int64(9).Int64(static_cast<int64_t>(z.size()) + 50).Raw(z);
    seeds.emplace_back("truncated-packed", b.Build(kStub));
  }
  {
    TLayoutBuilder b;
    b.Raw("META").Int32(-1).Int32(3).Int32(0).Int32(0).Entry("m", "m");
    seeds.emplace_back("negative-lengths", b.Build(kStub));
  }
  seeds.emplace_back("no-meta", meta(0, "").Build(kStub, 1));
  // Signed: a PE header whose security entry points at a certificate table after the trailer.
  for (bool pe32Plus : {false, true}) {
    TBytes file = meta(1, "app.exe")
                      .Entry("a.txt", "alpha")
                      .Entry("b/c.txt", std::string(500, 'c'))
                      .Build(testsupport::MinimalPeImage(pe32Plus, 16, 0x180));
    testsupport::AppendCertificateTable(file, pe32Plus ? 0 : 5, 0x100);
    seeds.emplace_back(pe32Plus ? "signed-pe32plus" : "signed-padded", file);
  }
  for (const testsupport::THostileLayout& layout : testsupport::HostileLayouts()) {
    seeds.emplace_back(
        std::string("hostile-") + layout.name,
        testsupport::BuildHostile(layout, kStub, "", [](const std::string& name) {
          return runtime::Utf16ToUtf8(sfxkit::WindowsShortName(
              runtime::Utf8ToUtf16(name), [](const std::u16string&) { return false; }));
        }));
  }
  // Into the folder link the fuzz target plants in its target.
  seeds.emplace_back("through-the-link", meta(0, "")
                                             .Entry("link/x.txt", "x")
                                             .Entry("f.txt", "f")
                                             .Entry("LINK/y/z.txt", "z")
                                             .Build(kStub));
  for (const auto& [name, bytes] : seeds) {
    if (!WriteSeed(dir, name, bytes)) {
      std::fprintf(stderr, "cannot write seed %s into %s\n", name.c_str(), dir.c_str());
      return 1;
    }
  }
  std::printf("%zu seeds written to %s\n", seeds.size(), dir.c_str());
  return 0;
}

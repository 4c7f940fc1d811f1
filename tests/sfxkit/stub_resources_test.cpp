// The resources of the output (--icon, the version options, --require-admin) as Linux tools see
// them: icoutils' wrestool and icotool read the icon back, and the resource writer's own reading
// is checked against the real stub. The Windows side (version info, icon loading, the window's
// caption icon) is tested under Wine in tests/e2e/custom_resources_test.cpp.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sfxkit/pe/manifest_editor.h"
#include "sfxkit/pe/pe_resource_writer.h"
#include "sfxkit/pe/stub_resources.h"
#include "tests/sfxkit/command_runner.h"
#include "tests/support/icon_builder.h"
#include "tests/support/pe_builder.h"

namespace fs = std::filesystem;
using testsupport::ShellQuote;
using testsupport::Slurp;
using testsupport::TBytes;
using testsupport::TRun;

namespace {

TBytes SlurpBytes(const fs::path& p) {
  std::string s = Slurp(p);
  return TBytes(s.begin(), s.end());
}

// Packs a small source folder with the stub that sfxkit carries, or with a stub given by a test,
// and reads the resources of out.exe through command-line tools. stub_ keeps the stub as built,
// for comparison and as the base of damaged copies.
class StubResources : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(SFX_STUB_EXE_PATH)) {
      // Ends SetUp before dir_ is set, which is why TearDown asks whether it is empty.
      GTEST_SKIP() << "no stub.exe at \"" SFX_STUB_EXE_PATH "\" (configure with SFX_STUB_EXE)";
    }
    stub_ = SlurpBytes(SFX_STUB_EXE_PATH);
    dir_ = fs::temp_directory_path() /
           ("sfxkit-resources-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    Write("src/readme.txt", "hello\n");
    // The content only has to come back unchanged, as nothing in these tests runs the program.
    Write("src/bin/app.exe", "MZ program");
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  fs::path At(const std::string& rel) const { return dir_ / rel; }
  void Write(const std::string& rel, const std::string& content) {
    WriteBytes(rel, TBytes(content.begin(), content.end()));
  }
  // Overwrites a file that is there, which the loops below use to put the next broken input under
  // the same name.
  void WriteBytes(const std::string& rel, const TBytes& b) {
    fs::create_directories(At(rel).parent_path());
    std::ofstream(At(rel), std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  TRun Shell(const std::string& command) { return testsupport::RunInFolder(dir_, command); }
  // sfxkit with its embedded stub, which is the one at SFX_STUB_EXE_PATH.
  TRun Sfxkit(const std::vector<std::string>& args) {
    std::string cmd = SFXKIT_BINARY;
    for (const std::string& a : args) cmd += " " + ShellQuote(a);
    return Shell(cmd);
  }
  // The arguments come by value, and the fixed part goes in front of them. The output is out.exe
  // in each call, so a test that packs twice must read the first result before the second call.
  TRun Pack(std::vector<std::string> args) {
    args.insert(args.begin(), {"pack", "src", "-o", "out.exe", "--quiet"});
    return Sfxkit(args);
  }
  // One resource's raw bytes, as wrestool extracts them.
  std::string RawResource(const std::string& file, const std::string& type,
                          const std::string& name) {
    // The type may be a name or a number; with -R wrestool gives the stored bytes and does not
    // turn them into an .ico file. They arrive on standard output and may contain zero bytes,
    // which the std::string keeps.
    TRun r = Shell("wrestool -x -R --type=" + type + " --name=" + name + " " + ShellQuote(file));
    EXPECT_EQ(r.rc, 0) << r.err;
    return r.out;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  TBytes stub_;
  fs::path dir_;
};

// Packing without an icon, version or administrator option must not rebuild the stub. Setting a
// target folder and a program to run belongs to the payload and leaves the stub's bytes as they
// are.
TEST_F(StubResources, WithoutTheNewOptionsTheOutputHoldsTheStubAsBuilt) {
  ASSERT_EQ(Pack({"--target-dir", "C:\\Out", "--run", "bin/app.exe", "--run-after"}).rc, 0);
  const TBytes out = SlurpBytes(At("out.exe"));
  // Fatal if it fails, because std::equal reads as many bytes from out as the stub has.
  ASSERT_GT(out.size(), stub_.size());
  EXPECT_TRUE(std::equal(stub_.begin(), stub_.end(), out.begin()));
  WriteBytes("stub.exe", stub_);
  TRun stubList = Shell("wrestool -l stub.exe"), outList = Shell("wrestool -l out.exe");
  EXPECT_EQ(outList.out, stubList.out);
  // Type 16 is the version resource, which the stub has only once a version option adds it.
  EXPECT_EQ(outList.out.find("--type=16"), std::string::npos) << outList.out;
  EXPECT_NE(outList.out.find("--name='MAINICON'"), std::string::npos) << outList.out;
}

TEST_F(StubResources, TheIconReadsBackWithIcoutilsAsTheInputsImages) {
  const TBytes icon = testsupport::IconFile(testsupport::SampleIconImages());
  WriteBytes("my icon.ico", icon);
  TRun r = Pack({"--icon", "my icon.ico", "--target-dir", "C:\\Out"});
  ASSERT_EQ(r.rc, 0) << r.err;

  // The group holds the input's directory entries, each naming an RT_ICON resource that holds
  // the input's image, byte for byte.
  const std::string group = RawResource("out.exe", "group_icon", "MAINICON");
  const size_t count = testsupport::SampleIconImages().size();
  // A group has a 6-byte header and 14 bytes for an image, so five images give 6 + 70 = 76 bytes.
  ASSERT_EQ(group.size(), 6 + 14 * count);
  EXPECT_EQ(group.substr(0, 6), std::string(icon.begin(), icon.begin() + 6));
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE("image " + std::to_string(i + 1));
    const std::string entry = group.substr(6 + 14 * i, 14);
    // An entry takes 16 bytes in the .ico file but 14 in the group: the first 12 are the same,
    // then the file has a 4-byte offset where the group has a 2-byte resource id. The second image
    // is thus at 22 in the file and at 20 in the group.
    const size_t fileEntry = 6 + 16 * i;
    EXPECT_EQ(entry.substr(0, 12),
              std::string(icon.begin() + fileEntry, icon.begin() + fileEntry + 12));
    const TBytes entryBytes(entry.begin(), entry.end());
    // The id in the group's entry leads to the icon resource, so this checks the link between the
    // two as well as the image bytes.
    const std::string id = std::to_string(testsupport::GetLe(entryBytes, 12, 2));
    const size_t offset = testsupport::GetLe(icon, fileEntry + 12, 4);
    const size_t size = testsupport::GetLe(icon, fileEntry + 8, 4);
    EXPECT_EQ(RawResource("out.exe", "icon", id),
              std::string(icon.begin() + offset, icon.begin() + offset + size));
  }
  // icotool reads the .ico that wrestool rebuilds from them as it reads the input.
  r = Shell("wrestool -x --type=group_icon --name=MAINICON -o back.ico out.exe");
  ASSERT_EQ(r.rc, 0) << r.err;
  TRun before = Shell("icotool -l 'my icon.ico'"), after = Shell("icotool -l back.ico");
  EXPECT_EQ(after.out, before.out);
  // The width and height fields are one byte each and store 256 as 0, so the largest image shows
  // that this special value survives.
  EXPECT_NE(after.out.find("--width=256 --height=256 --bit-depth=32"), std::string::npos)
      << after.out;
  // The stub's own seven images went with its group.
  TRun list = Shell("wrestool -l --type=icon out.exe | wc -l");
  EXPECT_EQ(list.out, "5\n");

  // A new icon changes the size of the stub and with it the place of the payload, so the packed
  // file is also verified and extracted.
  r = Sfxkit({"verify", "out.exe"});
  EXPECT_EQ(r.rc, 0) << r.out << r.err;
  r = Sfxkit({"extract", "out.exe", "-C", "x"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Slurp(At("x/readme.txt")), "hello\n");
  EXPECT_EQ(Slurp(At("x/bin/app.exe")), "MZ program");
}

// Damage done to a good .ico: the bytes it changes or the length it cuts.
struct TIconDamage {
  const char* name;
  // A plain function pointer, which the lambdas in the table convert to because they capture
  // nothing. The broken file is built when its case runs.
  TBytes (*make)();
  const char* says;
};

TBytes GoodIcon() { return testsupport::IconFile(testsupport::SampleIconImages()); }
TBytes GoodIconPrefix(size_t length) {
  TBytes b = GoodIcon();
  b.resize(length);
  return b;
}
// Works on its own copy, so calls can be nested to change two fields of the same icon.
TBytes WithField(TBytes b, size_t at, uint32_t value, int width) {
  testsupport::PutLe(b, at, value, width);
  return b;
}
constexpr size_t kEntry = 6;  // the first directory entry; 16 bytes each

// In a directory entry the width is at byte 0, the height at 1, the data size at 8 and the data
// offset at 12. So kEntry + 16 * 2 + 12 = 50 is the offset of the third image. The directory of
// five images ends at 6 + 80 = 86, which a file cut to 40 bytes does not reach. The 1128 bytes in
// one message are what a 16 by 16 bitmap of 32 bits needs: 40 for its header, 1024 for pixels and
// 64 for the mask.
const TIconDamage kBrokenIcons[] = {
    {"an empty file", [] { return TBytes{}; }, "too short to hold an icon directory"},
    {"not an icon at all", [] { return TBytes{'h', 'e', 'l', 'l', 'o', '!', '!'}; },
     "does not start with an icon file's header"},
    {"a cursor file", [] { return WithField(GoodIcon(), 2, 2, 2); }, "a cursor file"},
    {"zero images", [] { return WithField(GoodIconPrefix(6), 4, 0, 2); }, "holds no images"},
    {"truncated inside the directory", [] { return GoodIconPrefix(40); },
     "directory of 5 images runs past the end of the file"},
    {"truncated inside the last image",
     [] {
       // The last image's data is at the end of the file, so taking 100 bytes away leaves the
       // directory and the images before it whole.
       TBytes b = GoodIcon();
       b.resize(b.size() - 100);
       return b;
     },
     "image 5 (" /* its bytes at its offset */},
    {"a size that reaches past the end",
     [] { return WithField(GoodIcon(), kEntry + 8, 0x7FFFFFF0, 4); },
     "runs past the end of the file"},
    {"a size too small for the bitmap it holds",
     [] { return WithField(GoodIcon(), kEntry + 8, 200, 4); },
     "image 1 needs 1128 bytes for its bitmap and masks, but the directory gives it 200"},
    {"a size of zero", [] { return WithField(GoodIcon(), kEntry + 16 + 8, 0, 4); },
     "image 2 has a size of 0 bytes"},
    {"an entry pointing past the end",
     [] {
       // The good icon is kept in a variable because the new offset depends on its size: 16 bytes
       // past the end, where no data can be.
       TBytes b = GoodIcon();
       return WithField(b, kEntry + 16 * 2 + 12, static_cast<uint32_t>(b.size() + 16), 4);
     },
     "image 3 (4264 bytes at offset"},
    {"an entry pointing into the directory",
     [] { return WithField(GoodIcon(), kEntry + 12, 6, 4); },
     "image 1 starts inside the icon directory"},
    {"a bitmap of another size than its entry",
     [] { return WithField(GoodIcon(), kEntry + 16 * 3, 40, 1); },
     "image 4 is 40 by 48 pixels in the directory but its bitmap is 48 by 48"},
    {"a PNG of another size than its entry",
     [] {
       return WithField(WithField(GoodIcon(), kEntry + 16 * 4, 64, 1), kEntry + 16 * 4 + 1, 64, 1);
     },
     "image 5 is 64 by 64 pixels in the directory but its PNG is 256 by 256"},
};

TEST_F(StubResources, BrokenIconFilesAreRefusedBeforeAnythingIsWritten) {
  const std::string previous = "an output of an earlier run";
  for (const TIconDamage& c : kBrokenIcons) {
    SCOPED_TRACE(c.name);
    // Written again for each case, so the check at the end shows that this very run left the
    // earlier output alone.
    Write("out.exe", previous);
    WriteBytes("bad.ico", c.make());
    TRun r = Pack({"--icon", "bad.ico"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_EQ(r.err.rfind("sfxkit: \"bad.ico\" is not a valid .ico file: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // One line break means one line of error, with no second message from a later stage.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(Slurp(At("out.exe")), previous);
    EXPECT_EQ(Names(), (std::vector<std::string>{"bad.ico", "out.exe", "src"}));
  }
}

TEST_F(StubResources, BadVersionTextsAndUnfitStubsAreOneSentenceErrors) {
  using testsupport::MinimalPeImage;
  // Each unfit stub is a copy of the real one with a single thing changed, so the refusal can be
  // put down to that change.
  TBytes signedStub = stub_;
  testsupport::AppendCertificateTable(signedStub, 0);
  TBytes withPayload = stub_;
  // "LSFX" is the trailer mark that ends a packed file, so these four bytes are enough to make the
  // stub look as if it had a payload.
  withPayload.insert(withPayload.end(), {'L', 'S', 'F', 'X'});
  TBytes noSections = stub_;
  // The 4 bytes at 0x3C give the position of the PE header, and the number of sections is the
  // 2-byte field 6 bytes into it.
  testsupport::PutLe(noSections, testsupport::GetLe(stub_, 0x3C, 4) + 6, 0, 2);
  // The first relocation block made to apply to the resource section's first page.
  TBytes relocatedResources = stub_;
  {
    // The optional header starts 24 bytes after the PE header's start: 4 for the signature and 20
    // for the COFF header. The section table follows it, so its size, stored 4 bytes before it,
    // leads there.
    const size_t optional = testsupport::GetLe(stub_, 0x3C, 4) + 24;
    const size_t sections = optional + testsupport::GetLe(stub_, optional - 4, 2);
    // In a 32-bit image the data directories begin at byte 96 of the optional header and take 8
    // bytes each. Number 2 is the resource directory and number 5 the base relocations.
    const uint64_t resourceRva = testsupport::GetLe(stub_, optional + 96 + 2 * 8, 4);
    const uint64_t relocationRva = testsupport::GetLe(stub_, optional + 96 + 5 * 8, 4);
    for (size_t s = sections; s < sections + 40 * testsupport::GetLe(stub_, optional - 18, 2);
         s += 40) {
      // A section header has its address in memory at byte 12 and its file offset at byte 20. The
      // relocation section starts with the page address of its first block, so writing the
      // resource address there moves that block's relocations onto the resources.
      if (testsupport::GetLe(stub_, s + 12, 4) == relocationRva) {
        testsupport::PutLe(relocatedResources, testsupport::GetLe(stub_, s + 20, 4), resourceRva,
                           4);
      }
    }
  }
  WriteBytes("icon.ico", GoodIcon());
  const struct {
    const char* name;
    std::vector<std::string> args;
    // Left empty in the cases about option texts, which then run with the stub inside sfxkit.
    TBytes stub;
    const char* says;
  } cases[] = {
      {"a file version of three parts",
       {"--file-version", "1.2.3"},
       {},
       "the file version \"1.2.3\" is not four numbers"},
      {"a file version part above 65535",
       {"--file-version", "1.2.3.65536"},
       {},
       "is not four numbers from 0 to 65535"},
      {"a control character",
       {"--product-name", "a\tb"},
       {},
       "the --product-name text holds a control character"},
      {"text that is not UTF-8",
       {"--company", "\xff\xfe"},
       {},
       "the --company text is not valid UTF-8"},
      {"a signed stub", {"--icon", "icon.ico"}, signedStub, "the stub is signed"},
      {"a stub with a payload",
       {"--require-admin"},
       withPayload,
       "already carries a payload of its own"},
      {"a 64-bit stub",
       {"--product-name", "x"},
       MinimalPeImage(true),
       "is a 64-bit executable; the stub must be a 32-bit one (PE32, i386)"},
      {"a stub without sections", {"--icon", "icon.ico"}, noSections, "section table is empty"},
      {"relocations that apply to the resources",
       {"--require-admin"},
       relocatedResources,
       "the stub has relocations inside its resource section"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    if (!c.stub.empty()) {
      WriteBytes("stub.exe", c.stub);
      args.insert(args.end(), {"--stub", "stub.exe"});
    }
    TRun r = Pack(args);
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // The fixture starts with no out.exe, so finding one would mean that a refused run had written
    // output.
    EXPECT_FALSE(fs::exists(At("out.exe")));
  }
}

// The resource writer on stubs whose tree is damaged: each is refused, never written.
TEST_F(StubResources, DamagedResourceTreesAreRefused) {
  // The undamaged stub has to be readable first; otherwise the exceptions below could have a cause
  // other than the damage.
  ASSERT_FALSE(sfxkit::ReadResources(stub_).empty());
  // The resource section's file offset: the tree's root is at its start.
  const size_t optional = testsupport::GetLe(stub_, 0x3C, 4) + 24;
  const uint32_t rva = static_cast<uint32_t>(testsupport::GetLe(stub_, optional + 96 + 2 * 8, 4));
  size_t root = 0;
  const size_t sections = optional + testsupport::GetLe(stub_, optional - 4, 2);
  // Steps through the 40-byte section headers to the one whose address equals the resource
  // directory's. It relies on the real stub having such a section, as the search ends only when
  // root is found.
  for (size_t s = sections; root == 0; s += 40) {
    if (testsupport::GetLe(stub_, s + 12, 4) == rva) root = testsupport::GetLe(stub_, s + 20, 4);
  }
  // A resource directory has a 16-byte header with the count of numbered entries at byte 14. The
  // 8-byte entries follow, with their target in the second half, so root + 16 + 4 is the first
  // type's target. A set top bit marks a directory at that offset from the root: 0x80000000 alone
  // is the root itself, and 0x10 without the bit is a data entry.
  const struct {
    const char* name;
    size_t at;
    uint32_t value;
    int width;
    const char* says;
  } cases[] = {
      {"the root claims 60000 entries", root + 14, 60000, 2, "entries run past the end"},
      {"a type directory past the end", root + 16 + 4, 0x80000000u | 0x00FFFFF0u, 4,
       "a directory lies outside the section"},
      {"a type entry that loops to the root", root + 16 + 4, 0x80000000u, 4,
       "a directory is reached twice"},
      {"a type entry that is a leaf", root + 16 + 4, 0x10, 4, "data entry stands above"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TBytes damaged = stub_;
    testsupport::PutLe(damaged, c.at, c.value, c.width);
    try {
      sfxkit::ReadResources(damaged);
      ADD_FAILURE() << "read";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

TEST_F(StubResources, RebuildingKeepsEveryResourceAndFixesTheChecksum) {
  // The linker's checksum and ours agree on the stub as built.
  const size_t optional = testsupport::GetLe(stub_, 0x3C, 4) + 24;
  // Compares the field at byte 64 of the optional header with our own sum over the same file. This
  // settles that PeChecksum is right before it is used to judge the rebuilt file.
  EXPECT_EQ(testsupport::GetLe(stub_, optional + 64, 4), sfxkit::PeChecksum(stub_));

  std::vector<sfxkit::TResource> resources = sfxkit::ReadResources(stub_);
  // A named type and a resource in two languages come back as well, in the same order.
  resources.push_back({sfxkit::TResourceId::Text(u"CUSTOM"),
                       sfxkit::TResourceId::Text(u"DATA"),
                       0x0804,
                       936,
                       {1, 2, 3}});
  // Differs from the resource before it in language, and is added after it although 0x0409 is
  // lower than 0x0804. The writer therefore has to put the two in order itself.
  resources.push_back({sfxkit::TResourceId::Text(u"CUSTOM"),
                       sfxkit::TResourceId::Text(u"DATA"),
                       0x0409,
                       0,
                       {4, 5}});
  const TBytes rebuilt = sfxkit::ReplaceResources(stub_, resources);
  std::vector<sfxkit::TResource> back = sfxkit::ReadResources(rebuilt);
  // The tuple holds references, so nothing is copied. Its order of type, name and language is the
  // order in which the tree is read back; the code page and data make the comparison complete.
  const auto key = [](const sfxkit::TResource& r) {
    return std::tie(r.type, r.name, r.language, r.codePage, r.data);
  };
  // Sorted only after ReplaceResources has had the list unsorted, so that the loop below can
  // compare index by index.
  std::sort(resources.begin(), resources.end(),
            [&](const auto& a, const auto& b) { return key(a) < key(b); });
  // Fatal if it fails, as the loop uses one index for both lists.
  ASSERT_EQ(back.size(), resources.size());
  for (size_t i = 0; i < back.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(key(back[i]) == key(resources[i]));
  }
  const size_t rebuiltOptional = testsupport::GetLe(rebuilt, 0x3C, 4) + 24;
  // The resources and the moved relocations change the bytes the sum runs over, so the stub's old
  // value would no longer fit.
  EXPECT_EQ(testsupport::GetLe(rebuilt, rebuiltOptional + 64, 4), sfxkit::PeChecksum(rebuilt));
  // objdump reads the moved relocations where the directory says they are.
  WriteBytes("rebuilt.exe", rebuilt);
  TRun r = Shell("i686-w64-mingw32-objdump -p rebuilt.exe");
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.out.find("PE File Base Relocations"), std::string::npos);
  // objdump can print warnings about a damaged table and still exit with 0, so stderr has to be
  // empty too.
  EXPECT_EQ(r.err, "");
}

TEST_F(StubResources, RequireAdminChangesOnlyTheExecutionLevel) {
  ASSERT_EQ(Pack({}).rc, 0);
  // Type 24 with name 1 is the manifest. It is read before the next Pack replaces out.exe.
  const std::string plain = RawResource("out.exe", "24", "1");
  ASSERT_EQ(Pack({"--require-admin"}).rc, 0);
  const std::string admin = RawResource("out.exe", "24", "1");
  std::string expected = plain;
  const std::string from = "level=\"asInvoker\"";
  // Fatal if it fails, because replace would throw when given the position of a text that was not
  // found.
  ASSERT_NE(expected.find(from), std::string::npos) << plain;
  expected.replace(expected.find(from), from.size(), "level=\"requireAdministrator\"");
  // Comparing whole manifests shows that the rest of the text, spaces and line breaks included,
  // stayed as it was.
  EXPECT_EQ(admin, expected);
}

// The element is found by its tag whatever prefix, quotes or attribute order it has, and the text
// around the value is kept. A manifest with no such element, with two of them or with a tag that
// is cut off is refused instead of guessed at.
TEST(ManifestEditor, FindsTheOneElementWhereverItIsAndRefusesWhatIsNotThere) {
  const struct {
    const char* name;
    const char* in;
    // Holds the whole expected text, so a change outside the level's value fails the case as well.
    const char* out;  // nullptr: refused
  } cases[] = {
      {"plain", R"(<a><requestedExecutionLevel level="asInvoker" uiAccess="false"/></a>)",
       R"(<a><requestedExecutionLevel level="requireAdministrator" uiAccess="false"/></a>)"},
      {"prefix, single quotes, other attribute first",
       "<x:requestedExecutionLevel uiAccess='false'\n  level='highestAvailable'/>",
       "<x:requestedExecutionLevel uiAccess='false'\n  level='requireAdministrator'/>"},
      {"a commented-out element before it",
       R"(<!-- <requestedExecutionLevel level="x"/> --><requestedExecutionLevel level="y"/>)",
       R"(<!-- <requestedExecutionLevel level="x"/> --><requestedExecutionLevel level="requireAdministrator"/>)"},
      {"an attribute whose name ends in level", R"(<requestedExecutionLevel xlevel="a"/>)",
       nullptr},
      {"no element", R"(<assembly><trustInfo/></assembly>)", nullptr},
      {"two elements",
       R"(<requestedExecutionLevel level="a"/><requestedExecutionLevel level="b"/>)", nullptr},
      {"cut inside the tag", R"(<requestedExecutionLevel level="asInv)", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.out) {
      EXPECT_EQ(sfxkit::SetExecutionLevel(c.in, sfxkit::kRequireAdministrator), c.out);
    } else {
      EXPECT_THROW(sfxkit::SetExecutionLevel(c.in, sfxkit::kRequireAdministrator),
                   std::runtime_error);
    }
  }
}

}  // namespace

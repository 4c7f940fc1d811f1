// Signed self-extracting files: the packer's alignment and size limit, and sfxkit with a real
// osslsigncode and a throwaway self-signed certificate made by openssl.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>

#include "payload/payload_reader.h"
#include "runtime/memory_stream.h"
#include "sfxkit/pack/pack_pipeline.h"
#include "sfxkit/pack/pack_rules.h"
#include "sfxkit/pack/source_scan.h"
#include "tests/sfxkit/command_runner.h"
#include "tests/support/icon_builder.h"
#include "tests/support/layout_builder.h"
#include "tests/support/pe_builder.h"

namespace fs = std::filesystem;
using testsupport::TBytes;

namespace {

// ---- The packer on its own --------------------------------------------------------------------

// A sink whose bytes stand at base: a file that already holds base bytes before the stub.
class TOffsetSink : public sfxkit::TByteSink {
 public:
  // The base moves the positions reported but takes no memory: with a base of 4294967288 the sink
  // still starts with an empty vector, and its first byte stands at position 4294967288.
  explicit TOffsetSink(int64_t base = 0) : base_(base) {}
  void Write(const void* data, size_t size) override {
    auto p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + size);
  }
  // The offset counts from the start of the imagined file, so base_ comes off before it indexes
  // bytes: with base 1000, offset 1004 changes bytes[4]. The vector does not grow here, so the
  // range must lie inside what Write has already appended.
  void WriteAt(int64_t offset, const void* data, size_t size) override {
    std::memcpy(bytes.data() + (offset - base_), data, size);
  }
  int64_t Position() const override { return base_ + static_cast<int64_t>(bytes.size()); }
  TBytes bytes;

 private:
  int64_t base_;
};

// Runs of 3000 bytes take turns: bytes 0 to 2999 repeat "xyzzy" and deflate well, bytes 3000 to
// 5999 are random and hardly shrink. A seed gives the same bytes on each call, so a test can build
// the expected content again instead of keeping it. Up to 3000 bytes the seed makes no difference,
// as no random run is reached.
TBytes MixedData(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  TBytes d(n);
  for (size_t i = 0; i < n; ++i)
    d[i] = (i / 3000) % 2 ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>("xyzzy"[i % 5]);
  return d;
}

// Gives each test a folder of its own for the source files to pack. The packed output stays in
// memory, in a TOffsetSink.
class PackedLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep runs that go on at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() /
           ("sfxkit-align-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The unnamed stream is destroyed at the end of its statement, which flushes and closes the
  // file, so DescribeSourceFile looks at the complete content. The name serves both as the file
  // name in dir_ and as the name handed on for the entry.
  sfxkit::TSourceFile File(const std::string& name, const TBytes& data) {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
    return sfxkit::DescribeSourceFile(p, name);
  }

  fs::path dir_;
};

// Every entry the stub's reader finds, inflated.
std::map<std::string, TBytes> ReadBack(const TBytes& file) {
  runtime::TMemoryStream source(file);
  payload::TPayloadReader reader(source);
  payload::TMetadata metadata;
  std::map<std::string, TBytes> entries;
  // A trailer or metadata that cannot be read gives an empty map, which then differs from the
  // expected files in the caller's comparison.
  if (!reader.ReadTrailer() || !reader.ReadMetadata(metadata)) return entries;
  payload::TEntryHeader entry;
  while (reader.NextEntry(entry)) {
    runtime::TMemoryStream target;
    // The entry is extracted before NextEntry moves on to the following header. A wrong inflate
    // shows when the caller compares the collected bytes with the source data.
    reader.ExtractEntry(entry, target);
    entries[entry.name] = target.Bytes();
  }
  return entries;
}

TEST_F(PackedLayout, EveryFileEndsOnAMultipleOfEightAndReadsBackExactly) {
  // 3 * 4096 + 11 is 12299 bytes, so with the piece size of 4096 set below this file takes three
  // full pieces and a last one of 11 bytes. It spans both text and random runs.
  const TBytes big = MixedData(3 * 4096 + 11, 5);
  const struct {
    const char* name;
    std::vector<std::pair<std::string, TBytes>> files;
    int level;
  } cases[] = {
      {"no files", {}, 6},
      {"one empty file", {{"e", {}}}, 6},
      {"one byte, stored", {{"b", {'!'}}}, 0},
      {"several pieces in the last file", {{"a", {'a'}}, {"z", big}}, 9},
      {"several files", {{"a", MixedData(100, 1)}, {"b", {}}, {"c", MixedData(5000, 2)}}, 1},
  };
  for (const auto& c : cases) {
    std::vector<sfxkit::TSourceFile> files;
    for (const auto& [name, data] : c.files) files.push_back(File(name, data));
    // Stubs of eight lengths bring the unaligned size to every remainder.
    for (size_t stubLength = 2; stubLength < 10; ++stubLength) {
      // For one case the payload's inputs stay the same while the stub grows from 2 to 9 bytes.
      // Eight lengths in a row give eight different remainders modulo 8, so one of them needs no
      // filler and the others need 1 to 7 bytes.
      SCOPED_TRACE(std::string(c.name) + ", stub of " + std::to_string(stubLength));
      TBytes stub(stubLength, 'S');
      stub[0] = 'M', stub[1] = 'Z';
      TOffsetSink sink;
      sfxkit::TPackSettings settings;
      settings.level = c.level;
      // More than one job lets pieces be worked on at the same time; the read-back below shows
      // that they still end up in the right order.
      settings.jobs = 3;
      settings.pieceSize = 4096;
      sfxkit::WriteSelfExtractor(sink, stub, {"", 0, "Name", "C:\\Out"}, files, settings);
      EXPECT_EQ(sink.bytes.size() % 8, 0u);
      // The stub must stand unchanged at the head of the output, since alignment may add bytes
      // behind it but not shift or alter it.
      EXPECT_TRUE(std::equal(stub.begin(), stub.end(), sink.bytes.begin()));
      // Both sides are maps sorted by name, so this compares names and contents but says nothing
      // about the order of entries in the file.
      std::map<std::string, TBytes> expected(c.files.begin(), c.files.end());
      EXPECT_EQ(ReadBack(sink.bytes), expected);
    }
  }
}

// The limit is tested without a huge file: a first run measures the output, then TOffsetSink
// pretends that the output begins just so far below 4 GiB that it ends on the wanted side of the
// limit.
TEST_F(PackedLayout, AFileOfFourGiBIsRefusedAndOneJustBelowIsWritten) {
  std::vector<sfxkit::TSourceFile> files = {File("a", MixedData(20000, 3))};
  sfxkit::TPackSettings settings;
  settings.pieceSize = 4096;
  const TBytes stub = {'M', 'Z'};
  TOffsetSink probe;
  sfxkit::WriteSelfExtractor(probe, stub, {}, files, settings);
  // The bases below are worked out from this size, so the later runs must use the same stub, files
  // and settings as the probe.
  const int64_t size = static_cast<int64_t>(probe.bytes.size());

  // The bases keep the remainder modulo 8, so the layout stays the same size.
  const int64_t fourGiB = int64_t{1} << 32;
  // The size is a multiple of 8, and so is 4 GiB - 8, so this base is one too. The output then
  // ends at 4294967288, the highest multiple of 8 below the limit.
  TOffsetSink below(fourGiB - 8 - size);
  EXPECT_NO_THROW(sfxkit::WriteSelfExtractor(below, stub, {}, files, settings));
  EXPECT_EQ(below.Position(), fourGiB - 8);
  // The three bases end exactly on 4 GiB, cross it partway through, and start on it. The second
  // one crosses because the input has 9000 random bytes, which keep the output well above 5000
  // bytes. All three are multiples of 8, as 5000 is 8 * 625.
  for (int64_t base : {fourGiB - size, fourGiB - 5000, fourGiB}) {
    SCOPED_TRACE(base);
    TOffsetSink at(base);
    // A try block is used rather than EXPECT_THROW so that the message can be checked too. An
    // exception that is not a std::runtime_error passes the handler and fails the test through the
    // framework.
    try {
      sfxkit::WriteSelfExtractor(at, stub, {}, files, settings);
      ADD_FAILURE() << "written up to " << at.Position();
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("4 GiB or larger"), std::string::npos) << e.what();
    }
  }
}

// ---- sfxkit and osslsigncode ------------------------------------------------------------------

using testsupport::ShellQuote;
using testsupport::Slurp;
using testsupport::TRun;

// Slurp returns a std::string; the byte vector is what the PE helpers and MixedData work with, so
// contents can be patched and compared directly.
TBytes SlurpBytes(const fs::path& p) {
  std::string s = Slurp(p);
  return TBytes(s.begin(), s.end());
}

// Creates missing parent folders first and replaces a file that is already there. The stream
// closes at the end of the statement, so a command started next sees the whole file.
void WriteBytes(const fs::path& p, const TBytes& b) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A folder with a throwaway certificate, and sfxkit and osslsigncode run inside it.
class SigningTest : public ::testing::Test {
 protected:
  // Runs once for the suite, as making an RSA key takes a while and the tests can share one pair.
  // The -nodes option leaves the key unencrypted, so signing with it asks for no password.
  static void SetUpTestSuite() {
    certDir_ = fs::temp_directory_path() / ("sfxkit-signing-cert-" + std::to_string(getpid()));
    fs::create_directories(certDir_);
    std::string cmd = "cd " + ShellQuote(certDir_.string()) +
                      " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out "
                      "cert.pem -days 2 -subj /CN=sfxkit-signing-test >/dev/null 2>&1";
    // The outcome is kept instead of checked here, so that SetUp can report it in the test that
    // needs the certificate, after the check that may skip the test.
    certMade_ = std::system(cmd.c_str()) == 0;
  }
  static void TearDownTestSuite() { fs::remove_all(certDir_); }

  void SetUp() override {
    // Without a stub the test is skipped and not failed. The skip returns from SetUp at once,
    // before dir_ is set.
    if (!fs::exists(SFX_STUB_EXE_PATH)) {
      GTEST_SKIP() << "no stub.exe at \"" SFX_STUB_EXE_PATH "\" (configure with SFX_STUB_EXE)";
    }
    ASSERT_TRUE(certMade_) << "openssl could not make the test certificate";
    dir_ = fs::temp_directory_path() /
           ("sfxkit-signing-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // TearDown also runs after a skip or a failed assertion in SetUp, when dir_ may still be empty
    // and there is no folder to remove.
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  fs::path At(const std::string& rel) const { return dir_ / rel; }
  static std::string Cert() { return (certDir_ / "cert.pem").string(); }
  static std::string Key() { return (certDir_ / "key.pem").string(); }

  TRun Shell(const std::string& command) { return testsupport::RunInFolder(dir_, command); }
  // The text in env goes in front of the program unquoted, so it can be a variable assignment such
  // as PATH=/nonexistent or a command that runs the program, such as setsid. The arguments are
  // quoted one by one, so spaces and backslashes reach sfxkit as written.
  TRun Sfxkit(const std::vector<std::string>& args, const std::string& env = "") {
    std::string cmd = env + (env.empty() ? "" : " ") + SFXKIT_BINARY;
    for (const std::string& a : args) cmd += " " + ShellQuote(a);
    return Shell(cmd);
  }
  // Signs with osslsigncode directly, past the checks sfxkit sign makes first. The tests use it
  // where the file to sign is built by hand and the signing tool's own padding matters.
  TRun OsslSign(const std::string& in, const std::string& out) {
    return Shell("osslsigncode sign -h sha256 -certs " + ShellQuote(Cert()) + " -key " +
                 ShellQuote(Key()) + " -in " + ShellQuote(in) + " -out " + ShellQuote(out));
  }
  // The test certificate is self-signed, so it is its own issuer and has to be named as the CA
  // file for the chain to verify.
  TRun OsslVerify(const std::string& file) {
    return Shell("osslsigncode verify -CAfile " + ShellQuote(Cert()) + " -in " + ShellQuote(file));
  }
  // A failed run is reported here and gives a null value. Looking up a key in that gives null
  // again, so a caller's comparison with a real value fails too.
  nlohmann::json ListJson(const std::string& file) {
    TRun r = Sfxkit({"list", "--json", file});
    EXPECT_EQ(r.rc, 0) << r.err;
    return r.rc == 0 ? nlohmann::json::parse(r.out) : nlohmann::json();
  }

  // Maps the path below root to the content, so two trees at different places compare equal when
  // their files match. Folders have no entry of their own, so an empty folder would go unnoticed.
  static std::map<std::string, std::string> Tree(const fs::path& root) {
    std::map<std::string, std::string> tree;
    for (auto& e : fs::recursive_directory_iterator(root)) {
      if (fs::is_regular_file(e.path()))
        tree[e.path().lexically_relative(root).string()] = Slurp(e.path());
    }
    return tree;
  }
  // The names beside the signed file: nothing temporary may be left.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    // A directory is listed in no fixed order; sorting lets callers compare with a literal list,
    // which has to be in byte order as well.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Static, because the suite's set-up runs without a test object and its certificate outlives the
  // single tests.
  static inline fs::path certDir_;
  static inline bool certMade_ = false;
  fs::path dir_;
};

// Follows one file through pack, list, sign, verify and extract. The four sources cover plain
// text, a path outside ASCII, an empty file and one that is large enough for several pieces.
TEST_F(SigningTest, SignedFileVerifiesListsAndExtractsExactly) {
  WriteBytes(At("src/readme.txt"), testsupport::ToBytes("hello\n"));
  WriteBytes(At("src/数据/说明.txt"), testsupport::ToBytes("中文内容"));
  WriteBytes(At("src/empty.dat"), {});
  WriteBytes(At("src/big/large.bin"), MixedData(3 * 1024 * 1024 + 5, 9));  // several pieces
  TRun r = Sfxkit({"pack", "src", "-o", "setup.exe", "--stub", SFX_STUB_EXE_PATH, "--quiet",
                   "--target-dir", "C:\\Demo"});
  ASSERT_EQ(r.rc, 0) << r.err;
  // Taken before signing, because signing in place replaces setup.exe. Later checks use it as the
  // place where the certificate table must begin.
  const int64_t unsignedSize = static_cast<int64_t>(fs::file_size(At("setup.exe")));
  EXPECT_EQ(unsignedSize % 8, 0);
  EXPECT_EQ(ListJson("setup.exe")["signed"], false);

  r = Sfxkit({"sign", "setup.exe", "--cert", Cert(), "--key", Key()});  // in place
  ASSERT_EQ(r.rc, 0) << r.out << r.err;
  // Replacing a file can lose its mode bits, so the owner's execute permission is checked on the
  // signed result.
  EXPECT_NE(fs::status(At("setup.exe")).permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(Names(), (std::vector<std::string>{"setup.exe", "src"}));

  r = OsslVerify("setup.exe");
  EXPECT_EQ(r.rc, 0) << r.out << r.err;
  nlohmann::json j = ListJson("setup.exe");
  EXPECT_EQ(j["signed"], true);
  // The table starts right after the payload: signing added no padding.
  EXPECT_EQ(j["certificate_table"]["offset"], unsignedSize);
  // The offset and the size of the table together reach the end of the file, so nothing follows
  // the certificate table.
  EXPECT_EQ(j["file_size"], unsignedSize + j["certificate_table"]["size"].get<int64_t>());
  EXPECT_EQ(j["entries"].size(), 4u);

  r = Sfxkit({"verify", "setup.exe"});
  EXPECT_EQ(r.rc, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("signature: present"), std::string::npos) << r.out;
  r = Sfxkit({"extract", "setup.exe", "-C", "x"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Tree(At("x")), Tree(At("src")));

  // The signature covers the payload: one flipped byte inside the packed data breaks it.
  TBytes file = SlurpBytes(At("setup.exe"));
  // large.bin has about 1.5 MB of random bytes that cannot shrink, and the other three files hold
  // only a few bytes. A position 100000 bytes before the end of the payload is therefore inside
  // its packed data, in whatever order the entries stand.
  file[static_cast<size_t>(unsignedSize) - 100000] ^= 0x01;
  WriteBytes(At("flipped.exe"), file);
  r = OsslVerify("flipped.exe");
  EXPECT_NE(r.rc, 0) << r.out;
}

// The round trip of the README on a file whose stub copy carries every resource option.
TEST_F(SigningTest, AFileWithEveryResourceOptionSignsVerifiesAndExtracts) {
  WriteBytes(At("src/readme.txt"), testsupport::ToBytes("hello\n"));
  WriteBytes(At("src/big.bin"), MixedData(2 * 1024 * 1024 + 3, 11));
  WriteBytes(At("app.ico"), testsupport::IconFile(testsupport::SampleIconImages()));
  // There is no --stub option here, so sfxkit uses the stub it carries and applies the resource
  // options to a copy of it.
  TRun r = Sfxkit({"pack",
                   "src",
                   "-o",
                   "setup.exe",
                   "--quiet",
                   "--target-dir",
                   "C:\\Program Files\\Demo",
                   "--icon",
                   "app.ico",
                   "--product-name",
                   "Demo",
                   "--product-version",
                   "1.0",
                   "--file-version",
                   "1.0.0.7",
                   "--company",
                   "Example",
                   "--description",
                   "Demo setup",
                   "--copyright",
                   "(c) Example",
                   "--require-admin"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(r.err, "");  // --require-admin: no warning about Program Files
  // The changed resources alter the size of the stub, yet the packed file must still end on a
  // multiple of 8, so that signing places its table right at this offset.
  const int64_t unsignedSize = static_cast<int64_t>(fs::file_size(At("setup.exe")));
  EXPECT_EQ(unsignedSize % 8, 0);

  // With -o the signed file is a new one, and the commands that follow read signed.exe.
  r = Sfxkit({"sign", "setup.exe", "--cert", Cert(), "--key", Key(), "-o", "signed.exe"});
  ASSERT_EQ(r.rc, 0) << r.out << r.err;
  r = OsslVerify("signed.exe");
  EXPECT_EQ(r.rc, 0) << r.out << r.err;
  nlohmann::json j = ListJson("signed.exe");
  EXPECT_EQ(j["certificate_table"]["offset"], unsignedSize);
  r = Sfxkit({"verify", "signed.exe"});
  EXPECT_EQ(r.rc, 0) << r.out << r.err;
  r = Sfxkit({"extract", "signed.exe", "-C", "x"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_EQ(Tree(At("x")), Tree(At("src")));
  // The resources are still what was asked for.
  r = Shell("wrestool -l signed.exe");
  // Resource type 16 is the version information and type 24, asked for below, is the manifest.
  EXPECT_NE(r.out.find("--type=16 --name=1"), std::string::npos) << r.out;
  r = Shell("wrestool -x -R --type=24 --name=1 signed.exe");
  EXPECT_NE(r.out.find("level=\"requireAdministrator\""), std::string::npos) << r.out;
  r = Shell("wrestool -l --type=icon signed.exe | wc -l");
  // The sample icon has five images, and wrestool lists one line for each icon resource. A higher
  // count would mean that images of the stub's former icon were still there.
  EXPECT_EQ(r.out, "5\n");
}

// WriteSelfExtractor aligns its output, so it could not make these inputs. TLayoutBuilder builds
// files of whatever length results, which leaves the padding to osslsigncode, and sfxkit must
// still find the payload in front of 0 to 7 extra bytes.
TEST_F(SigningTest, AFilePaddedBySigningReadsForEveryPaddingLength) {
  const TBytes stub = SlurpBytes(SFX_STUB_EXE_PATH);
  // Unsigned files whose signing pads them by 0 to 7 bytes, with the length of their filler.
  std::map<int, std::pair<size_t, TBytes>> byPadding;
  // The filler is short repeating text, so the file need not grow by one byte with each step of n.
  // The loop goes on until all eight padding lengths have turned up, with 200 tries as the bound.
  for (size_t n = 0; byPadding.size() < 8 && n < 200; ++n) {
    testsupport::TLayoutBuilder b;
    b.Metadata("", 0, "", "C:\\Out").Entry("a.txt", "alpha").Entry("fill.bin", MixedData(n, 4));
    TBytes file = b.Build(stub);
    // A size with remainder 3 gives (8 - 3) % 8 = 5 bytes of padding; remainder 0 gives 8 % 8 = 0,
    // which the outer modulo is for. When a padding length comes up again, emplace keeps the file
    // found first.
    byPadding.emplace(static_cast<int>((8 - file.size() % 8) % 8), std::make_pair(n, file));
  }
  ASSERT_EQ(byPadding.size(), 8u);
  for (const auto& [padding, filler] : byPadding) {
    const auto& [fillLength, file] = filler;
    SCOPED_TRACE("padding " + std::to_string(padding));
    const std::string name = "p" + std::to_string(padding);
    WriteBytes(At(name + ".exe"), file);
    TRun r = OsslSign(name + ".exe", name + "-signed.exe");
    ASSERT_EQ(r.rc, 0) << r.out << r.err;
    EXPECT_EQ(OsslVerify(name + "-signed.exe").rc, 0);
    nlohmann::json j = ListJson(name + "-signed.exe");
    // The table starts at the unsigned size plus the padding: a file of 1003 bytes, for example,
    // would have its table at 1003 + 5 = 1008.
    EXPECT_EQ(j["certificate_table"]["offset"], file.size() + padding);
    r = Sfxkit({"verify", name + "-signed.exe"});
    EXPECT_EQ(r.rc, 0) << r.out << r.err;
    r = Sfxkit({"extract", name + "-signed.exe", "-C", name});
    ASSERT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(Slurp(At(name + "/a.txt")), "alpha");
    // The filler is made again from its length and the same seed, so the map has to keep only the
    // length besides the packed file.
    EXPECT_EQ(SlurpBytes(At(name + "/fill.bin")), MixedData(fillLength, 4));
  }
}

TEST_F(SigningTest, ADamagedSecurityDirectoryIsNotASelfExtractingFile) {
  testsupport::TLayoutBuilder b;
  b.Metadata("", 0, "", "C:\\Out").Entry("a.txt", "alpha");
  WriteBytes(At("setup.exe"), b.Build(SlurpBytes(SFX_STUB_EXE_PATH)));
  ASSERT_EQ(OsslSign("setup.exe", "signed.exe").rc, 0);
  TBytes file = SlurpBytes(At("signed.exe"));
  // The security directory entry holds two 4-byte fields, the table's file offset and then its
  // size. Only the offset is changed.
  size_t entry = testsupport::SecurityEntryOffset(file);
  uint32_t offset = static_cast<uint32_t>(testsupport::GetLe(file, entry, 4));
  // The size stays as it was, so the table now claims to reach 8 bytes past the end of the file.
  // sfxkit must then take the file as unsigned, and the real table at its end is no trailer.
  testsupport::PutLe(file, entry, offset + 8, 4);  // a table said to start 8 bytes later
  WriteBytes(At("lying.exe"), file);
  TRun r = Sfxkit({"verify", "lying.exe"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.out.find("signature: none"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"lying.exe\" is not a self-extracting file"), std::string::npos) << r.out;
  r = Sfxkit({"extract", "lying.exe", "-C", "x"});
  EXPECT_EQ(r.rc, 1);
  // The refusal has to come before extraction creates the entry's file.
  EXPECT_FALSE(fs::exists(At("x/a.txt")));
}

// Runs sfxkit sign against one mistake after another in the same folder. After each run the folder
// listing and the bytes of setup.exe must be as before, so the cases do not affect each other.
TEST_F(SigningTest, SignRefusesWithOneSentenceAndLeavesNothingBehind) {
  testsupport::TLayoutBuilder b;
  b.Metadata("", 0, "", "C:\\Out").Entry("a.txt", "alpha");
  WriteBytes(At("setup.exe"), b.Build(SlurpBytes(SFX_STUB_EXE_PATH)));
  // The bare stub is a valid executable with no payload behind it, which is the input for the
  // missing trailer case.
  WriteBytes(At("stub.exe"), SlurpBytes(SFX_STUB_EXE_PATH));
  WriteBytes(At("bad-key.pem"), testsupport::ToBytes("not a key\n"));
  testsupport::TLayoutBuilder damaged;
  // EntryPacked stores the given bytes as the packed data and claims that they inflate to 5 bytes.
  // The layout around them is sound, so the file is recognised and the problem appears only when
  // the entry is inflated.
  damaged.Metadata("", 0, "", "C:\\Out").EntryPacked("a.txt", 5, testsupport::ToBytes("not zlib"));
  WriteBytes(At("damaged.exe"), damaged.Build(SlurpBytes(SFX_STUB_EXE_PATH)));
  // What a person gets wrong with a key: another pair's key, an encrypted one, a .p12 file.
  ASSERT_EQ(Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=other -keyout "
                  "other-key.pem -out other-cert.pem 2>/dev/null && "
                  "openssl pkey -in " +
                  ShellQuote(Key()) +
                  " -aes256 -passout pass:secret -out encrypted-key.pem && "
                  "openssl pkcs12 -export -in " +
                  ShellQuote(Cert()) + " -inkey " + ShellQuote(Key()) +
                  " -passout pass:secret -out cert.p12")
                .rc,
            0);
  // This list must name what was written above, sorted as Names() sorts. A new input file for a
  // case needs a line here too.
  const std::vector<std::string> made = {"bad-key.pem",       "cert.p12",       "damaged.exe",
                                         "encrypted-key.pem", "other-cert.pem", "other-key.pem",
                                         "setup.exe",         "stub.exe"};
  // Several cases have no -o and would sign setup.exe in place, so a refusal must also leave the
  // input's bytes alone.
  const TBytes before = SlurpBytes(At("setup.exe"));
  const std::string couldNot = "sfxkit: osslsigncode could not sign \"setup.exe\": ";
  const std::string seeV = "; sfxkit sign -v shows its own messages.\n";
  const struct {
    const char* name;
    std::vector<std::string> args;
    // Goes in front of the command. The setsid case starts sfxkit in a new session without a
    // controlling terminal, so osslsigncode cannot stop and wait for someone to type the password.
    std::string env;
    std::string says;  // all of stderr
  } cases[] = {
      {"no osslsigncode on PATH",
       {"sign", "setup.exe", "--cert", Cert(), "--key", Key(), "-o", "out.exe"},
       "PATH=/nonexistent",
       "sfxkit: osslsigncode is not installed (or not on PATH), so sfxkit cannot sign; install it "
       "(Debian and Ubuntu: apt install osslsigncode) or sign with Microsoft's signtool as "
       "docs/signing.md shows.\n"},
      {"not a self-extracting file",
       {"sign", "stub.exe", "--cert", Cert(), "--key", Key(), "-o", "out.exe"},
       "",
       "sfxkit: \"stub.exe\" is not a self-extracting file: it does not end in the \"LSFX\" "
       "trailer, so sfxkit does not sign it.\n"},
      {"no certificate file",
       {"sign", "setup.exe", "--cert", "nocert.pem", "--key", Key()},
       "",
       "sfxkit: cannot read the certificate \"nocert.pem\": no such file.\n"},
      {"no key file",
       {"sign", "setup.exe", "--cert", Cert(), "--key", "nokey.pem"},
       "",
       "sfxkit: cannot read the private key \"nokey.pem\": no such file.\n"},
      {"a key in no known format",
       {"sign", "setup.exe", "--cert", Cert(), "--key", "bad-key.pem"},
       "",
       couldNot +
           "the private key \"bad-key.pem\" is in no format osslsigncode reads (PEM or "
           "DER)" +
           seeV},
      {"the key of another certificate",
       {"sign", "setup.exe", "--cert", Cert(), "--key", "other-key.pem"},
       "",
       couldNot + "the private key \"other-key.pem\" does not belong to the certificate \"" +
           Cert() + "\"" + seeV},
      {"an encrypted key and no terminal to ask for its password",
       {"sign", "setup.exe", "--cert", Cert(), "--key", "encrypted-key.pem"},
       "setsid",
       couldNot +
           "the private key \"encrypted-key.pem\" is encrypted, and osslsigncode got no "
           "right password for it (it asks on the terminal)" +
           seeV},
      {"a PKCS#12 file as the certificate",
       {"sign", "setup.exe", "--cert", "cert.p12", "--key", Key()},
       "",
       couldNot +
           "the certificate \"cert.p12\" holds no certificate in a format osslsigncode "
           "reads (PEM or DER; a .pfx or .p12 file does not work here)" +
           seeV},
      {"a file the stub cannot extract",
       {"sign", "damaged.exe", "--cert", Cert(), "--key", Key()},
       "",
       "sfxkit: \"damaged.exe\" would not extract exactly (1 problem; sfxkit verify lists them), "
       "so sfxkit does not sign it; --force signs it anyway.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRun r = Sfxkit(c.args, c.env);
    EXPECT_EQ(r.rc, 1);
    // The whole of stderr is compared, so an extra line, or a message of osslsigncode that slips
    // through without -v, fails the case.
    EXPECT_EQ(r.err, c.says);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Names(), made);
    EXPECT_EQ(SlurpBytes(At("setup.exe")), before);
  }
  // With -v, osslsigncode's own messages come first.
  TRun r = Sfxkit({"sign", "setup.exe", "--cert", Cert(), "--key", "bad-key.pem", "-v"});
  EXPECT_EQ(r.rc, 1);
  EXPECT_NE(r.err.find("Failed to decode private key file: bad-key.pem"), std::string::npos)
      << r.err;
  // The line break at the start of the searched text shows that something was printed before this
  // sentence and that the sentence begins on a line of its own.
  EXPECT_NE(r.err.find("\nsfxkit: osslsigncode could not sign \"setup.exe\" (exit status "),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Names(), made);
}

TEST_F(SigningTest, ForceSignsAFileTheStubCannotExtractWithAWarning) {
  testsupport::TLayoutBuilder b;
  b.Metadata("", 0, "", "C:\\Out").EntryPacked("a.txt", 5, testsupport::ToBytes("not zlib"));
  WriteBytes(At("damaged.exe"), b.Build(SlurpBytes(SFX_STUB_EXE_PATH)));
  // The same damaged entry is refused without --force in the test above. There is no -o, so
  // damaged.exe itself becomes the signed file.
  TRun r = Sfxkit({"sign", "damaged.exe", "--cert", Cert(), "--key", Key(), "--force"});
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_NE(r.err.find("warning: signed with --force although sfxkit verify finds 1 problem"),
            std::string::npos)
      << r.err;
  // A signature covers the bytes of the file and not what they inflate to, so it verifies although
  // the entry cannot be extracted.
  EXPECT_EQ(OsslVerify("damaged.exe").rc, 0);
}

TEST_F(SigningTest, SignOutputGoesThroughLinksAndStraightIntoFifosAndDevices) {
  WriteBytes(At("src/a.txt"), MixedData(50000, 3));
  ASSERT_EQ(Sfxkit({"pack", "src", "-o", "setup.exe", "--stub", SFX_STUB_EXE_PATH, "--quiet"}).rc,
            0);
  const std::vector<std::string> sign = {"sign", "setup.exe", "--cert", Cert(), "--key", Key()};
  // Copies the common arguments and adds the output, so the parts of this test differ only in the
  // kind of file they write to.
  const auto signInto = [&](const std::string& output) {
    std::vector<std::string> args = sign;
    args.insert(args.end(), {"-o", output});
    return Sfxkit(args);
  };
  ASSERT_EQ(signInto("reference.exe").rc, 0);
  // The size of an ordinary signed output is the measure for the FIFO and the pipe: a shorter
  // result would mean that bytes were lost on the way.
  const size_t signedSize = fs::file_size(At("reference.exe"));

  // A link: the file it points to is replaced, the link stays.
  fs::create_directories(At("real"));
  WriteBytes(At("real/signed.exe"), testsupport::ToBytes("old"));
  // A relative link target is resolved from the folder that holds the link, so this points to
  // real/signed.exe inside dir_.
  fs::create_symlink("real/signed.exe", At("link.exe"));
  TRun r = signInto("link.exe");
  ASSERT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(At("link.exe")));
  EXPECT_EQ(OsslVerify("real/signed.exe").rc, 0);
  // One entry in the folder of the link's target means that no temporary file was left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(At("real")), fs::directory_iterator()), 1);

  // A FIFO: the signed bytes come through it, and it stays a FIFO.
  fs::create_directories(At("fifo"));
  ASSERT_EQ(mkfifo(At("fifo/signed.exe").c_str(), 0644), 0);
  // The reader has to be started first and in the background, because opening a FIFO for writing
  // waits until someone opens it for reading. Sfxkit returns only when the command has ended, so
  // without a reader the test would stand still.
  pid_t reader = testsupport::StartInFolder(dir_, "cat fifo/signed.exe");
  r = signInto("fifo/signed.exe");
  EXPECT_EQ(r.rc, 0) << r.err;
  EXPECT_TRUE(fs::is_fifo(At("fifo/signed.exe")));
  if (!fs::is_fifo(At("fifo/signed.exe"))) kill(reader, SIGKILL);  // it would wait for ever
  // Collects what cat printed, which is the signed file as it came through the FIFO.
  testsupport::TFinished read = testsupport::WaitFor(reader, dir_);
  EXPECT_EQ(read.out.size(), signedSize);
  WriteBytes(At("through-fifo.exe"), testsupport::ToBytes(read.out));
  EXPECT_EQ(OsslVerify("through-fifo.exe").rc, 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(At("fifo")), fs::directory_iterator()), 1);

  // A private character device (what /dev/null is): it stays one.
  if (geteuid() == 0) {
    fs::create_directories(At("dev"));
    // Making a device node needs root, hence the check around this block. Major 1 and minor 3 are
    // the numbers of the null device on Linux.
    ASSERT_EQ(mknod(At("dev/null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    r = signInto("dev/null");
    EXPECT_EQ(r.rc, 0) << r.err;
    // An output put in place by a rename would have turned the node into a regular file.
    EXPECT_TRUE(fs::is_character_file(At("dev/null")));
    EXPECT_EQ(std::distance(fs::directory_iterator(At("dev")), fs::directory_iterator()), 1);
  }
  // Standard output, into a pipe: the same signed bytes, the report on stderr.
  std::string command = "(" SFXKIT_BINARY;
  // The parentheses around the pipeline keep it one command for Shell, so messages from sfxkit are
  // collected together with those of cat.
  for (const std::string& a : sign) command += " " + ShellQuote(a);
  r = Shell(command + " -o - | cat > piped.exe)");
  EXPECT_EQ(r.rc, 0) << r.err;
  // Standard output carries the executable, so a report printed there would end up in piped.exe;
  // the size check below would show it as well.
  EXPECT_NE(r.err.find("signed -: "), std::string::npos) << r.err;
  EXPECT_EQ(fs::file_size(At("piped.exe")), signedSize);
  EXPECT_EQ(OsslVerify("piped.exe").rc, 0);

  // The input was left as it was, unsigned.
  EXPECT_EQ(ListJson("setup.exe")["signed"], false);
}

}  // namespace

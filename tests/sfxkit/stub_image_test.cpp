// What WhyStubRefused says of a stub whose PE header ends early (the answers for sound headers of
// the wrong kind are in cli_test.cpp, through the real binary).
#include "sfxkit/pe/stub_image.h"

#include <gtest/gtest.h>

#include "tests/support/pe_builder.h"

namespace {

using testsupport::TBytes;

TEST(StubImage, AHeaderThatEndsEarlyIsNamedForWhereItEnds) {
  const TBytes good = testsupport::MinimalPeImage();
  // The COFF header follows the 4-byte "PE" signature and is 20 bytes long, with the optional
  // header's size in the two bytes at offset 16.
  const size_t coff = testsupport::kPeOffset + 4;
  // The subsystem takes bytes 68 and 69 of the optional header, so a size of 70 just includes it
  // and 69 does not. Cutting the file after its first byte gives the same answer, -1.
  const size_t subsystem = testsupport::kOptionalHeaderOffset + 68;
  const auto cut = [&](size_t size) { return TBytes(good.begin(), good.begin() + size); };
  const auto optionalSized = [&](uint64_t size) {
    TBytes b = good;
    testsupport::PutLe(b, coff + 16, size, 2);
    return b;
  };
  const struct {
    const char* name;
    TBytes stub;
    std::string says;
  } cases[] = {
      {"sound", good, ""},
      {"ends inside e_lfanew", cut(0x3E), "is not a Windows executable (it has no \"PE\" header"},
      {"ends inside the COFF header", cut(coff + 10), "is cut short inside its PE header"},
      {"ends before the optional magic", cut(coff + 21), "is cut short inside its PE header"},
      {"ends inside the subsystem", cut(subsystem + 1),
       "is not a Windows GUI program (subsystem -1)"},
      {"optional header sized without the subsystem", optionalSized(69),
       "is not a Windows GUI program (subsystem -1)"},
      {"optional header sized just to the subsystem", optionalSized(70), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string why = sfxkit::WhyStubRefused(c.stub);
    if (c.says.empty()) {
      EXPECT_EQ(why, "");
    } else {
      // Searching backwards from position 0 can match only at the start, so the expected text must
      // open the message.
      EXPECT_EQ(why.rfind(c.says, 0), 0u) << why;
    }
  }
}

}  // namespace

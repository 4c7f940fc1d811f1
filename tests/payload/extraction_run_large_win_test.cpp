// A 1.5 GiB incompressible entry extracts correctly in this 32-bit process, which could not
// hold the entry's packed data in memory next to everything else.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

#include "payload/extraction_run.h"
#include "runtime/file_system.h"
#include "tests/payload/large_payload.h"
#include "tests/runtime/temp_folder.h"
#include "tests/support/log_lines.h"

namespace {
TEST(ExtractionRunLargeTest, EntryOfOneAndAHalfGiB) {
  static_assert(sizeof(void*) == 4, "the point is a 32-bit address space");
  constexpr int64_t kSize = int64_t{3} << 29;
  testsupport::TTempFolder dir("large");
  std::string target = dir / "out";
  testsupport::TLayoutBuilder metadata;
  metadata.Metadata("", 0, "", target);
  std::string exe = dir / "large-setup.exe";
  ASSERT_TRUE(testsupport::WriteLargePayload(exe, testsupport::ToBytes("MZ stub"), metadata,
                                             "big/data.bin", kSize, 42, 0));
  ULONGLONG start = GetTickCount64();
  testsupport::TQuietHost host;
  payload::RunExtractionFromFile(host, exe, runtime::SystemFileSystem());
  std::printf("extracted %lld bytes in %llu ms\n", static_cast<long long>(kSize),
              static_cast<unsigned long long>(GetTickCount64() - start));
  EXPECT_EQ(host.lines,
            (std::vector<std::string>{"正在准备解压...", "开始解压文件到: " + target + "\\",
                                      "已解压: big\\data.bin", testsupport::CompletionLine(1),
                                      "box 自解压完成！"}));
  EXPECT_TRUE(testsupport::HoldsRandomBytes(target + "\\big\\data.bin", kSize, 42));
}

}  // namespace

// The stub's log lines that carry a number, spelled once for every test that reads a log.
#ifndef SFX_TESTS_SUPPORT_LOG_LINES_H_
#define SFX_TESTS_SUPPORT_LOG_LINES_H_

#include <string>

namespace testsupport {

// The line after the last entry of a run that extracted all of them.
inline std::string CompletionLine(int files) {
  return "解压完成！共 " + std::to_string(files) + " 个文件。";
}

}  // namespace testsupport

#endif  // SFX_TESTS_SUPPORT_LOG_LINES_H_

// Building a Windows command line from separate arguments.
#ifndef SFX_RUNTIME_COMMAND_LINE_H_
#define SFX_RUNTIME_COMMAND_LINE_H_

#include <string>
#include <string_view>

namespace runtime {

// One argument as it must stand in a command line so that the child's CommandLineToArgvW (or C
// runtime) gives it back unchanged: quoted when it is empty or holds a blank or a quote, with
// backslashes doubled exactly where they come before a quote.
std::wstring QuoteArgument(std::wstring_view arg);

}  // namespace runtime

#endif  // SFX_RUNTIME_COMMAND_LINE_H_

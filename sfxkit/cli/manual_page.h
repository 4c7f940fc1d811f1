// The manual page sfxkit(1), made from the command line's own definition, so that the page and
// --help say the same things from one text: the descriptions of the program, of each command and
// of each option, the synopses and examples (sfxkit/cli/help_format.h), and the footer with the
// exit codes.
#ifndef SFX_SFXKIT_CLI_MANUAL_PAGE_H_
#define SFX_SFXKIT_CLI_MANUAL_PAGE_H_

#include <CLI/CLI.hpp>

#include <string>

namespace sfxkit {

// The page in man(7) format for app, whose subcommands are the commands: NAME, SYNOPSIS (one line
// a command), DESCRIPTION, OPTIONS (the program's, then each command's), EXIT STATUS (app's
// footer), FILES, EXAMPLES and SEE ALSO.
std::string ManualPage(const CLI::App& app, const std::string& version);

}  // namespace sfxkit

#endif  // SFX_SFXKIT_CLI_MANUAL_PAGE_H_

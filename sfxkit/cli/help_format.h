// What --help and the manual page sfxkit(1) say beyond the options' own texts, from one set of
// definitions: the synopsis of a command (from its CLI11 definition), its example, and the
// formatter that shows every option by its value name ("--icon FILE.ico", "--level 0-9") instead
// of the parser's type labels.
#ifndef SFX_SFXKIT_CLI_HELP_FORMAT_H_
#define SFX_SFXKIT_CLI_HELP_FORMAT_H_

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace sfxkit {

struct TCommandExample {
  const char* command;      // the subcommand's name
  const char* commandLine;  // runs as written from the top of the source tree after make build
  const char* what;         // what it does, one sentence
};

// One example a command, in the order of the commands.
const std::vector<TCommandExample>& CommandExamples();

// The command's synopsis: its required options and arguments, then "[options]":
// "sfxkit pack SOURCE... -o FILE.exe [options]".
std::string Synopsis(const CLI::App& command);

// The footer of a command's --help: its example, then the exit codes.
std::string CommandFooter(const std::string& command, const std::string& exitCodes);

// --help with the synopsis as its usage line and options by their value names.
class THelpFormatter : public CLI::Formatter {
 public:
  THelpFormatter();
  std::string make_usage(const CLI::App* app, std::string name) const override;
  std::string make_option_opts(const CLI::Option* option) const override;
  // Descriptions and the footer wrapped to kHelpWidth columns.
  std::string make_option_desc(const CLI::Option* option) const override;
  std::string make_subcommand(const CLI::App* command) const override;
  std::string make_footer(const CLI::App* app) const override;

  static constexpr size_t kHelpWidth = 100;
};

}  // namespace sfxkit

#endif  // SFX_SFXKIT_CLI_HELP_FORMAT_H_

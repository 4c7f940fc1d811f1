#include "sfxkit/cli/help_format.h"

#include <algorithm>
#include <sstream>

namespace sfxkit {

const std::vector<TCommandExample>& CommandExamples() {
  static const std::vector<TCommandExample> examples = {
      {"pack",
       "sfxkit pack examples/files -o setup.exe --target-dir 'C:\\Apps\\Example' --exclude "
       "'*.csv'",
       "Packs the files below examples/files, without the .csv ones, into setup.exe, which "
       "extracts them to C:\\Apps\\Example."},
      {"list", "sfxkit list setup.exe --json", "Shows what setup.exe holds, as JSON."},
      {"verify", "sfxkit verify -v setup.exe",
       "Runs the stub's extraction of setup.exe over a model of Windows, naming each file."},
      {"extract", "sfxkit extract setup.exe -C out",
       "Extracts setup.exe below the folder out, as the stub would."},
      {"sign", "sfxkit sign setup.exe --cert cert.pem --key key.pem",
       "Signs setup.exe in place with osslsigncode."},
  };
  return examples;
}

namespace {

// How a command line shows an option: its first short name, else its long one, then its value.
std::string ShortestUse(const CLI::Option& option) {
  const std::vector<std::string>& shorts = option.get_snames();
  std::string use = shorts.empty() ? "--" + option.get_lnames().front() : "-" + shorts.front();
  if (option.get_type_size() != 0) use += " " + option.get_type_name();
  return use;
}

std::string PositionalUse(const CLI::Option& option) {
  std::string use = option.get_name(true, false);
  if (option.get_items_expected_max() > 1) use += "...";
  return option.get_required() ? use : "[" + use + "]";
}

}  // namespace

std::string Synopsis(const CLI::App& command) {
  std::string synopsis;
  for (const CLI::App* up = &command; up; up = up->get_parent()) {
    synopsis = up->get_name() + (synopsis.empty() ? "" : " " + synopsis);
  }
  bool optional = false;
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_positional()) synopsis += " " + PositionalUse(*option);
  }
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_positional() || option->get_group().empty()) continue;
    if (option->get_required()) {
      synopsis += " " + ShortestUse(*option);
    } else if (option->get_name() != "--help") {
      optional = true;
    }
  }
  if (optional) synopsis += " [options]";
  return synopsis;
}

std::string CommandFooter(const std::string& command, const std::string& exitCodes) {
  for (const TCommandExample& example : CommandExamples()) {
    if (command == example.command) {
      return std::string("Example:\n  ") + example.commandLine + "\n  " + example.what + "\n\n" +
             exitCodes;
    }
  }
  return exitCodes;
}

namespace {

// text with its words wrapped to lines of at most width characters (ASCII is all the help
// holds); a line break already in it stays.
std::string Wrap(const std::string& text, size_t width) {
  std::string out;
  size_t lineLength = 0;
  for (size_t start = 0; start < text.size();) {
    if (text[start] == '\n') {
      out += '\n';
      lineLength = 0;
      ++start;
      continue;
    }
    size_t end = text.find_first_of(" \n", start);
    if (end == std::string::npos) end = text.size();
    const size_t word = end - start;
    if (lineLength > 0 && lineLength + 1 + word > width) {
      out += '\n';
      lineLength = 0;
    } else if (lineLength > 0) {
      out += ' ';
      ++lineLength;
    }
    out.append(text, start, word);
    lineLength += word;
    start = end < text.size() && text[end] == ' ' ? end + 1 : end;
  }
  return out;
}

}  // namespace

THelpFormatter::THelpFormatter() {
  label("Positionals", "Arguments");
  column_width(30);
}

std::string THelpFormatter::make_option_desc(const CLI::Option* option) const {
  return Wrap(option->get_description(), kHelpWidth - get_column_width());
}

std::string THelpFormatter::make_subcommand(const CLI::App* command) const {
  std::stringstream out;
  CLI::detail::format_help(out, command->get_name(),
                           Wrap(command->get_description(), kHelpWidth - get_column_width()),
                           get_column_width());
  return out.str();
}

std::string THelpFormatter::make_footer(const CLI::App* app) const {
  // Each line on its own, a continuation indented as far as the line itself.
  const std::string footer = app->get_footer();
  std::string out;
  for (size_t start = 0; start < footer.size();) {
    size_t end = footer.find('\n', start);
    if (end == std::string::npos) end = footer.size();
    const std::string line = footer.substr(start, end - start);
    const size_t indent = std::min(line.find_first_not_of(' '), line.size());
    const std::string margin(indent, ' ');
    std::string wrapped = Wrap(line.substr(indent), kHelpWidth - indent);
    for (size_t at = wrapped.find('\n'); at != std::string::npos; at = wrapped.find('\n', at + 1)) {
      wrapped.insert(at + 1, margin);
    }
    out += margin + wrapped + "\n";
    start = end + 1;
  }
  return out;
}

std::string THelpFormatter::make_usage(const CLI::App* app, std::string name) const {
  if (app->get_parent() == nullptr) return "Usage: " + name + " [-h] [-V] COMMAND ...\n";
  return "Usage: " + Synopsis(*app) + "\n";
}

std::string THelpFormatter::make_option_opts(const CLI::Option* option) const {
  std::string opts;
  if (option->get_positional()) {
    if (option->get_items_expected_max() > 1) opts += "...";
  } else if (option->get_type_size() != 0) {
    opts += " " + option->get_type_name();
  }
  if (option->get_required()) opts += " (required)";
  return opts;
}

}  // namespace sfxkit

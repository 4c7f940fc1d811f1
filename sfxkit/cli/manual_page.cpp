#include "sfxkit/cli/manual_page.h"

#include <map>
#include <vector>

namespace sfxkit {
namespace {

// Text for roff: backslashes and hyphens escaped, and a line that would start with a control
// character guarded.
std::string Roff(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    lineStart = c == '\n';
  }
  return out;
}

std::string OptionSynopsis(const CLI::Option& option) {
  std::string names =
      option.get_positional() ? option.get_name(true, false) : option.get_name(false, true);
  std::string text;
  for (size_t start = 0; start <= names.size();) {
    size_t comma = names.find(',', start);
    if (comma == std::string::npos) comma = names.size();
    text +=
        (text.empty() ? "" : ", ") + ("\\fB" + Roff(names.substr(start, comma - start)) + "\\fR");
    start = comma + 1;
  }
  if (!option.get_positional() && option.get_items_expected_max() > 0) {
    text += " \\fI" + Roff(option.get_type_name()) + "\\fR";
  }
  if (option.get_positional() && option.get_items_expected_max() > 1) text += " ...";
  return text;
}

void AppendOptions(std::string& page, const CLI::App& command) {
  // In the order of definition, grouped as --help groups them.
  std::vector<std::string> groups;
  std::map<std::string, std::vector<const CLI::Option*>> byGroup;
  for (const CLI::Option* option : command.get_options()) {
    if (option->get_group().empty()) continue;  // hidden
    const std::string group = option->get_positional() ? "Arguments" : option->get_group();
    if (!byGroup.count(group)) groups.push_back(group);
    byGroup[group].push_back(option);
  }
  for (const std::string& group : groups) {
    if (groups.size() > 1) page += ".PP\n\\fI" + Roff(group) + "\\fR\n";
    for (const CLI::Option* option : byGroup[group]) {
      page += ".TP\n" + OptionSynopsis(*option) + "\n" + Roff(option->get_description());
      if (option->get_required()) page += " (required)";
      page += "\n";
    }
  }
}

}  // namespace

std::string ManualPage(const CLI::App& app, const std::string& version) {
  const std::string name = app.get_name();
  std::string page =
      ".TH " + Roff(name) + " 1 \"\" \"" + Roff(name + " " + version) + "\" \"User Commands\"\n";
  // "sfxkit packs ..." becomes "sfxkit \- packs ...", as whatis(1) lists it.
  std::string summary = app.get_description();
  if (summary.rfind(name + " ", 0) == 0) summary.erase(0, name.size() + 1);
  if (!summary.empty() && summary.back() == '.') summary.pop_back();
  page += ".SH NAME\n" + Roff(name) + " \\- " + Roff(summary) + "\n";
  page += ".SH SYNOPSIS\n";
  const auto commands = app.get_subcommands([](const CLI::App*) { return true; });
  for (const CLI::App* command : commands) {
    page += ".B " + Roff(name) + " " + Roff(command->get_name()) + "\n.RI [ options ]\n.br\n";
  }
  page += ".SH DESCRIPTION\n" + Roff(app.get_description()) + "\n";
  page += ".SH OPTIONS\n";
  AppendOptions(page, app);
  page += ".SH COMMANDS\n";
  for (const CLI::App* command : commands) {
    page += ".SS " + Roff(command->get_name()) + "\n" + Roff(command->get_description()) + "\n";
    AppendOptions(page, *command);
  }
  if (!app.get_footer().empty()) page += ".SH EXIT STATUS\n" + Roff(app.get_footer()) + "\n";
  page +=
      ".SH SEE ALSO\n.BR osslsigncode (1),\nthe README in the package's documentation folder.\n";
  return page;
}

}  // namespace sfxkit

#include "sfxkit/cli/manual_page.h"

#include <map>
#include <vector>

#include "sfxkit/cli/help_format.h"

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
    // The arguments first, as the synopsis has them.
    if (!byGroup.count(group)) {
      groups.insert(group == "Arguments" ? groups.begin() : groups.end(), group);
    }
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

// A synopsis for roff: the command's words and option names bold, the values italic.
std::string SynopsisLine(const CLI::App& command) {
  const std::string synopsis = Synopsis(command);
  std::string line;
  size_t words = 0;
  for (size_t start = 0; start < synopsis.size(); ++words) {
    size_t end = synopsis.find(' ', start);
    if (end == std::string::npos) end = synopsis.size();
    std::string word = synopsis.substr(start, end - start);
    start = end + 1;
    bool optional = word.size() > 2 && word.front() == '[' && word.back() == ']';
    if (optional) word = word.substr(1, word.size() - 2);
    std::string shown =
        words < 2 || word[0] == '-' ? "\\fB" + Roff(word) + "\\fR" : "\\fI" + Roff(word) + "\\fR";
    if (optional) shown = "[" + shown + "]";
    line += (line.empty() ? "" : " ") + shown;
  }
  return line;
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
  for (const CLI::App* command : commands) page += SynopsisLine(*command) + "\n.br\n";
  page += "\\fB" + Roff(name) + "\\fR [\\fB\\-h\\fR | \\fB\\-V\\fR]\n";
  page += ".SH DESCRIPTION\n" + Roff(app.get_description()) + "\n";
  for (const CLI::App* command : commands) {
    page += ".TP\n.B " + Roff(command->get_name()) + "\n" + Roff(command->get_description()) + "\n";
  }
  page += ".SH OPTIONS\n";
  AppendOptions(page, app);
  for (const CLI::App* command : commands) {
    page += ".SS " + Roff(command->get_name()) + "\n" + SynopsisLine(*command) + "\n.PP\n";
    AppendOptions(page, *command);
  }
  if (!app.get_footer().empty()) page += ".SH EXIT STATUS\n" + Roff(app.get_footer()) + "\n";
  page +=
      ".SH FILES\n"
      ".TP\n\\fIOUTPUT\\fR.sfxkit\\-\\fIPID\\fR\\-\\fIN\\fR.tmp\n" +
      Roff(
          "The file pack and sign write beside OUTPUT and rename into place when it is whole. "
          "A signal that ends sfxkit removes it; after SIGKILL one may stay.") +
      "\n.TP\n.I share/doc/sfxkit\n" +
      Roff(
          "Below the installation's prefix (/usr/share/doc/sfxkit from the Debian package, "
          "/usr/local/share/doc/sfxkit from make install): README.md, docs/format.md (the "
          "file layout) and docs/signing.md (signing and verifying).") +
      "\n";
  page += ".SH EXAMPLES\n";
  for (const TCommandExample& example : CommandExamples()) {
    page += ".TP\n.B " + Roff(example.commandLine) + "\n" + Roff(example.what) + "\n";
  }
  page +=
      ".SH SEE ALSO\n.BR osslsigncode (1);\nREADME.md, docs/format.md and docs/signing.md in "
      "sfxkit's documentation folder (see FILES).\n";
  return page;
}

}  // namespace sfxkit

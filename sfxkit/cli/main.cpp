// sfxkit: packs folders into self-extracting Windows files, and lists, verifies and extracts them.
//
// Exit codes: 0 success, 1 a refusal or failure (one sentence on stderr each), 2 a usage error.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/exceptions.h"
#include "sfxkit/cli/extract_command.h"
#include "sfxkit/cli/help_format.h"
#include "sfxkit/cli/list_command.h"
#include "sfxkit/cli/manual_page.h"
#include "sfxkit/cli/messages.h"
#include "sfxkit/cli/pack_command.h"
#include "sfxkit/cli/sign_command.h"
#include "sfxkit/cli/verify_command.h"
#include "sfxkit/pack/exclude_patterns.h"
#include "sfxkit/pack/zlib_pieces.h"
#include "sfxkit/system/error_text.h"
#include "sfxkit/system/output_file.h"
#include "sfxkit/system/paths.h"

#ifdef _WIN32
#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include "runtime/unique_handle.h"
#endif

#ifndef SFXKIT_VERSION
#define SFXKIT_VERSION "0.0.0"
#endif

namespace sfxkit {
namespace {

// An option's value checked by check, with no label of its own in --help (the option's value
// name says what it takes).
CLI::Validator Unlabelled(std::function<std::string(std::string&)> check) {
  return CLI::Validator(std::move(check), "");
}

// A whole number from low to high, said as --help names it ("0-12").
CLI::Validator NumberFrom(long low, long high) {
  return Unlabelled([low, high](std::string& value) -> std::string {
    size_t used = 0;
    long number = 0;
    try {
      number = std::stol(value, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used == 0 || used != value.size() || number < low || number > high) {
      return "takes a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
             ", not \"" + value + "\"";
    }
    return {};
  });
}

void AddQuietAndVerbose(CLI::App& command, bool& quiet, bool& verbose, const char* verboseText) {
  CLI::Option* q = command.add_flag("-q,--quiet", quiet, "Print warnings and errors only");
  if (verboseText) command.add_flag("-v,--verbose", verbose, verboseText)->excludes(q);
}

CLI::App* DefinePack(CLI::App& app, TPackArguments& pack, const CLI::Validator& outputFile) {
  CLI::App* packCommand =
      app.add_subcommand("pack", "Pack files and folders into a self-extracting file.");
  packCommand->add_option("SOURCE", pack.sources, "Folders (their contents) and files to pack");
  packCommand
      ->add_option("--under", pack.underPairs,
                   "Pack SOURCE as above, stored below FOLDER inside the archive; may be given "
                   "again")
      ->type_name("FOLDER SOURCE")
      ->type_size(2)
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      // The parser takes the next two words whatever they are: an option among them ("--under
      // bin -o x.exe") would otherwise be packed as a file, and -o be reported missing.
      ->check(CLI::Validator(
          [](std::string& value) -> std::string {
            if (value.size() < 2 || value[0] != '-') return {};
            return "takes a FOLDER and a SOURCE, and \"" + value +
                   "\" looks like an option (a file of that name is ./" + value + ")";
          },
          ""));
  packCommand
      ->add_option("-o,--output", pack.output,
                   "The self-extracting file to write; - for standard output")
      ->required()
      ->type_name("FILE.exe")
      ->check(outputFile);
  packCommand
      ->add_option("--depfile", pack.depfile,
                   "Also write a make-style list of the inputs, for make, Ninja and CMake")
      ->type_name("FILE")
      ->check(outputFile);
  packCommand
      ->add_option("--target-dir", pack.targetDir,
                   "Preset target folder on Windows, a full path (otherwise the user chooses)")
      ->type_name("FOLDER");
  packCommand
      ->add_option("--run", pack.runTarget, "Packed program to link and run, e.g. bin/app.exe")
      ->type_name("PATH");
  packCommand->add_flag("--run-after", pack.runAfter, "Start the program after extracting");
  packCommand->add_flag("--desktop-shortcut", pack.desktopShortcut, "Make a desktop shortcut");
  packCommand->add_flag("--start-menu-shortcut", pack.startMenuShortcut,
                        "Make a start-menu shortcut");
  packCommand
      ->add_option("--shortcut-name", pack.shortcutName,
                   "Name of the shortcuts (default: the program's file name)")
      ->type_name("NAME");
  packCommand
      ->add_option("--exclude", pack.exclude,
                   "Leave out what matches, relative to each SOURCE (gitignore style: *.pdb, "
                   "**/test/, !keep.pdb); may be given again")
      ->type_name("PATTERN")
      // One pattern a --exclude: the words after it are SOURCEs again.
      ->allow_extra_args(false)
      ->check(Unlabelled([](std::string& value) { return TExcludePatterns::WhyRefused(value); }));
  CLI::Option* filesFrom =
      packCommand
          ->add_option("--files-from", pack.filesFrom,
                       "Pack only the paths this file names, one a line, relative to each SOURCE "
                       "folder; - for standard input")
          ->type_name("FILE");
  packCommand
      ->add_flag("--null", pack.nullSeparated, "The --files-from paths end in NUL, not a newline")
      ->needs(filesFrom);
  packCommand->add_option("--stub", pack.stub, "Use this stub instead of the built-in one")
      ->type_name("FILE.exe");
  packCommand
      ->add_option("--level", pack.level,
                   "Compression level: 1 the fastest, 12 the smallest, 0 stores (default " +
                       std::to_string(kDefaultLevel) + ")")
      ->type_name(std::to_string(kMinLevel) + "-" + std::to_string(kMaxLevel))
      ->check(NumberFrom(kMinLevel, kMaxLevel));
  packCommand->add_option("--jobs", pack.jobs, "Compression threads, at most (default: one a core)")
      ->type_name("N")
      ->check(NumberFrom(1, 1024));
  AddQuietAndVerbose(*packCommand, pack.quiet, pack.verbose, "Name each file as it is packed");
  packCommand->add_flag("--follow-outside-links", pack.followOutsideLinks,
                        "Pack what symbolic links outside a SOURCE folder point to");
  packCommand->add_flag("--dry-run", pack.dryRun,
                        "Make every check and print what list would show and what is left out, "
                        "writing nothing");
  const char* const resources = "Resources of the output (the stub's own without them)";
  packCommand->add_option("--icon", pack.icon, "The output's icon: all images of this .ico file")
      ->type_name("FILE.ico")
      ->group(resources);
  packCommand->add_option("--product-name", pack.version.productName, "Product name")
      ->type_name("NAME")
      ->group(resources);
  packCommand->add_option("--product-version", pack.version.productVersion, "Product version")
      ->type_name("VERSION")
      ->group(resources);
  packCommand->add_option("--file-version", pack.version.fileVersion, "File version")
      ->type_name("a.b.c.d")
      ->group(resources);
  packCommand->add_option("--company", pack.version.company, "Company name")
      ->type_name("NAME")
      ->group(resources);
  packCommand->add_option("--description", pack.version.description, "File description")
      ->type_name("PHRASE")
      ->group(resources);
  packCommand->add_option("--copyright", pack.version.copyright, "Copyright notice")
      ->type_name("NOTICE")
      ->group(resources);
  packCommand
      ->add_flag("--require-admin", pack.requireAdmin,
                 "Ask Windows for administrator rights (manifest: requireAdministrator)")
      ->group(resources);

  return packCommand;
}

struct TSignArguments {
  TSignRequest request;
  std::string file, output;
  bool quiet = false;
};

CLI::App* DefineSign(CLI::App& app, TSignArguments& sign, const CLI::Validator& outputFile) {
  CLI::App* signCommand = app.add_subcommand(
      "sign", "Sign FILE with Authenticode through osslsigncode (see docs/signing.md).");
  signCommand->add_option("FILE", sign.file, "A self-extracting file")->required();
  signCommand->add_option("--cert", sign.request.certificate, "Certificate file (PEM or DER)")
      ->required()
      ->type_name("FILE");
  signCommand->add_option("--key", sign.request.key, "Its private key (PEM or DER)")
      ->required()
      ->type_name("FILE");
  signCommand->add_option("--timestamp", sign.request.timestampUrl, "RFC 3161 time-stamp server")
      ->type_name("URL");
  signCommand
      ->add_option("-o,--output", sign.output,
                   "Write the signed file here (default: FILE); - for standard output")
      ->type_name("FILE.exe")
      ->check(outputFile);
  signCommand->add_flag("--force", sign.request.force,
                        "Sign even a file that sfxkit verify finds problems in");
  AddQuietAndVerbose(*signCommand, sign.quiet, sign.request.showToolOutput,
                     "Show osslsigncode's own messages");

  return signCommand;
}

int Main(int argc, char** argv) {
  CLI::App app("sfxkit packs folders into self-extracting Windows files.", "sfxkit");
  app.formatter(std::make_shared<THelpFormatter>());
  app.set_version_flag("-V,--version", std::string("sfxkit ") + SFXKIT_VERSION);
  app.require_subcommand(1);
  app.footer(kExitCodesText);
  // -o is refused at once when it names nothing that can be written as a file
  // (sfxkit/system/output_file.h).
  const CLI::Validator outputFile =
      Unlabelled([](std::string& value) { return WhyOutputRefused(PathFromUtf8(value)); });

  TPackArguments pack;
  CLI::App* packCommand = DefinePack(app, pack, outputFile);

  std::string listFile;
  bool listJson = false, listQuiet = false, unused = false;
  CLI::App* listCommand = app.add_subcommand("list", "Show the metadata and entries of FILE.");
  listCommand->add_option("FILE", listFile, "A self-extracting file")->required();
  listCommand->add_flag("--json", listJson, "Print JSON for scripts");
  AddQuietAndVerbose(*listCommand, listQuiet, unused, nullptr);

  std::string verifyFile;
  bool verifyQuiet = false, verifyVerbose = false;
  CLI::App* verifyCommand =
      app.add_subcommand("verify", "Check that the stub would extract FILE exactly.");
  verifyCommand->add_option("FILE", verifyFile, "A self-extracting file")->required();
  AddQuietAndVerbose(*verifyCommand, verifyQuiet, verifyVerbose,
                     "Name each entry as it is checked");

  std::string extractFile, extractDir;
  bool extractQuiet = false, extractVerbose = false;
  CLI::App* extractCommand = app.add_subcommand("extract", "Extract FILE below a folder.");
  extractCommand->add_option("FILE", extractFile, "A self-extracting file")->required();
  extractCommand
      ->add_option("-C,--directory", extractDir,
                   "Folder to extract into (default: the current one)")
      ->type_name("FOLDER");
  AddQuietAndVerbose(*extractCommand, extractQuiet, extractVerbose,
                     "Name each file as it is extracted");

  TSignArguments sign;
  CLI::App* signCommand = DefineSign(app, sign, outputFile);

  for (CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    command->footer(CommandFooter(command->get_name(), kExitCodesText));
    command->group("Commands");
  }

  try {
    // Not in --help: the build writes the manual page sfxkit(1) with it, from the same texts.
    if (argc == 2 && std::string_view(argv[1]) == "--manual-page") {
      std::printf("%s", ManualPage(app, SFXKIT_VERSION).c_str());
      return 0;
    }
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // The help to see is the command's, when the error lies in one.
    std::string help = "sfxkit --help";
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
      if (command->parsed()) help = "sfxkit " + command->get_name() + " --help";
    }
    Say(UsageErrorText(e.what()) + " (see " + help + ")");
    return kExitUsage;
  }

  try {
    if (packCommand->parsed()) return RunPack(pack);
    if (listCommand->parsed()) return RunList(listFile, listJson, listQuiet);
    if (verifyCommand->parsed()) return RunVerify(verifyFile, verifyQuiet, verifyVerbose);
    if (extractCommand->parsed()) {
      return RunExtract(extractFile, extractDir, extractQuiet, extractVerbose);
    }
    if (signCommand->parsed()) {
      sign.request.input = PathFromUtf8(sign.file);
      return RunSign(sign.request, sign.output, sign.quiet);
    }
  } catch (const TUsageError& e) {
    Say(e.message + ".");
    return kExitUsage;
  } catch (const runtime::EFOpenError& e) {
    Say(OpenFailureSentence(e));
    return kExitFailure;
  } catch (const runtime::Exception& e) {
    Say(e.Message() + ".");
    return kExitFailure;
  } catch (const std::bad_alloc&) {
    Say("out of memory.");
    return kExitFailure;
  } catch (const std::exception& e) {
    Say(std::string(e.what()) + ".");
    return kExitFailure;
  }
  return kExitUsage;
}

}  // namespace
}  // namespace sfxkit

int main(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  // The C runtime's argv is in the ANSI code page; take the UTF-16 command line instead.
  SetConsoleOutputCP(CP_UTF8);
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  const runtime::TUniqueLocalMemory wideOwner(wide);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) {
    args.push_back(sfxkit::PathToUtf8(std::filesystem::path(wide[i])));
  }
  std::vector<char*> pointers;
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  return sfxkit::Main(count, pointers.data());
#else
  return sfxkit::Main(argc, argv);
#endif
}

// sfxkit: packs folders into self-extracting Windows files, and lists, verifies and extracts them.
//
// Exit codes: 0 success, 1 a refusal or failure (one sentence on stderr each), 2 a usage error.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/exceptions.h"
#include "sfxkit/cli/extract_command.h"
#include "sfxkit/cli/list_command.h"
#include "sfxkit/cli/manual_page.h"
#include "sfxkit/cli/messages.h"
#include "sfxkit/cli/pack_command.h"
#include "sfxkit/cli/sign_command.h"
#include "sfxkit/cli/verify_command.h"
#include "sfxkit/pack/zlib_pieces.h"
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

int Main(int argc, char** argv) {
  CLI::App app("sfxkit packs folders into self-extracting Windows files.", "sfxkit");
  app.set_version_flag("--version", std::string("sfxkit ") + SFXKIT_VERSION);
  app.require_subcommand(1);
  app.footer(kExitCodesText);
  // -o is refused at once when it names nothing that can be written as a file
  // (sfxkit/system/output_file.h).
  const CLI::Validator outputFile(
      [](std::string& value) { return WhyOutputRefused(PathFromUtf8(value)); }, "FILE");

  TPackArguments pack;
  CLI::App* packCommand = app.add_subcommand("pack", "Pack files and folders into OUTPUT.exe.");
  packCommand->add_option("SOURCE", pack.sources, "Folders (their contents) and files to pack");
  packCommand
      ->add_option("--under", pack.underPairs,
                   "Pack SOURCE as above, stored below FOLDER inside the archive (repeatable)")
      ->type_name("FOLDER SOURCE")
      ->type_size(2)
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  packCommand->add_option("-o,--output", pack.output, "The self-extracting file to write")
      ->required()
      ->check(outputFile);
  packCommand
      ->add_option("--depfile", pack.depfile,
                   "Also write a make-style list of the inputs, for make, Ninja and CMake")
      ->check(outputFile);
  packCommand->add_option("--target-dir", pack.targetDir,
                          "Preset target folder on Windows (otherwise the user chooses)");
  packCommand->add_option("--run", pack.runTarget,
                          "Packed program to link and run, e.g. bin/app.exe");
  packCommand->add_flag("--run-after", pack.runAfter, "Start the program after extracting");
  packCommand->add_flag("--desktop-shortcut", pack.desktopShortcut, "Make a desktop shortcut");
  packCommand->add_flag("--start-menu-shortcut", pack.startMenuShortcut,
                        "Make a start-menu shortcut");
  packCommand->add_option("--shortcut-name", pack.shortcutName,
                          "Name of the shortcuts (default: the program's file name)");
  packCommand->add_option("--stub", pack.stub, "Use this stub instead of the built-in one");
  packCommand
      ->add_option("--level", pack.level,
                   "Compression level 1-12, 1 the fastest, 12 the smallest; 0 stores "
                   "(default " +
                       std::to_string(kDefaultLevel) + ")")
      ->check(CLI::Range(kMinLevel, kMaxLevel));
  packCommand->add_option("--jobs", pack.jobs, "Compression threads (default: all cores)")
      ->check(CLI::Range(1u, 1024u));
  packCommand->add_flag("-q,--quiet", pack.quiet, "Print nothing but errors");
  packCommand->add_flag("--follow-outside-links", pack.followOutsideLinks,
                        "Pack what symbolic links outside a SOURCE folder point to");
  packCommand->add_flag("--dry-run", pack.dryRun,
                        "Make every check and print what list would show, writing nothing");
  const char* const resources = "Resources of the output (the stub's own without them)";
  packCommand->add_option("--icon", pack.icon, "The output's icon: all images of this .ico file")
      ->group(resources);
  packCommand->add_option("--product-name", pack.version.productName, "Product name")
      ->group(resources);
  packCommand->add_option("--product-version", pack.version.productVersion, "Product version")
      ->group(resources);
  packCommand->add_option("--file-version", pack.version.fileVersion, "File version, a.b.c.d")
      ->group(resources);
  packCommand->add_option("--company", pack.version.company, "Company name")->group(resources);
  packCommand->add_option("--description", pack.version.description, "File description")
      ->group(resources);
  packCommand->add_option("--copyright", pack.version.copyright, "Copyright notice")
      ->group(resources);
  packCommand
      ->add_flag("--require-admin", pack.requireAdmin,
                 "Ask Windows for administrator rights (manifest: requireAdministrator)")
      ->group(resources);

  std::string listFile;
  bool listJson = false;
  CLI::App* listCommand = app.add_subcommand("list", "Show the metadata and entries of FILE.");
  listCommand->add_option("FILE", listFile, "A self-extracting file")->required();
  listCommand->add_flag("--json", listJson, "Print JSON for scripts");

  std::string verifyFile;
  CLI::App* verifyCommand =
      app.add_subcommand("verify", "Check that the stub would extract FILE exactly.");
  verifyCommand->add_option("FILE", verifyFile, "A self-extracting file")->required();

  std::string extractFile, extractDir;
  CLI::App* extractCommand = app.add_subcommand("extract", "Extract FILE below DIR.");
  extractCommand->add_option("FILE", extractFile, "A self-extracting file")->required();
  extractCommand->add_option("-C", extractDir, "Folder to extract into (default: the current one)");

  TSignRequest sign;
  std::string signFile, signOutput;
  CLI::App* signCommand = app.add_subcommand(
      "sign", "Sign FILE with Authenticode through osslsigncode (see docs/signing.md).");
  signCommand->add_option("FILE", signFile, "A self-extracting file")->required();
  signCommand->add_option("--cert", sign.certificate, "Certificate file (PEM or DER)")->required();
  signCommand->add_option("--key", sign.key, "Its private key (PEM or DER)")->required();
  signCommand->add_option("--timestamp", sign.timestampUrl, "RFC 3161 time-stamp server URL");
  signCommand->add_option("-o,--output", signOutput, "Write the signed file here (default: FILE)")
      ->check(outputFile);
  signCommand->add_flag("--force", sign.force,
                        "Sign even a file that sfxkit verify finds problems in");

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
    Say(std::string(e.what()) + " (see sfxkit --help)");
    return kExitUsage;
  }

  try {
    if (packCommand->parsed()) return RunPack(pack);
    if (listCommand->parsed()) return RunList(listFile, listJson);
    if (verifyCommand->parsed()) return RunVerify(verifyFile);
    if (extractCommand->parsed()) return RunExtract(extractFile, extractDir);
    if (signCommand->parsed()) {
      sign.input = PathFromUtf8(signFile);
      return RunSign(sign, signOutput);
    }
  } catch (const TUsageError& e) {
    Say(e.message + ".");
    return kExitUsage;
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

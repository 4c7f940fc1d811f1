// sfxkit: packs folders into self-extracting Windows files, and lists, verifies and extracts them.
//
// Exit codes: 0 success, 1 a refusal or failure (one sentence on stderr each), 2 a usage error.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "payload/payload_format.h"
#include "runtime/exceptions.h"
#include "runtime/path.h"
#include "sfxkit/archive_extract.h"
#include "sfxkit/archive_listing.h"
#include "sfxkit/archive_verify.h"
#include "sfxkit/embedded_stub.h"
#include "sfxkit/file_io.h"
#include "sfxkit/manual_page.h"
#include "sfxkit/output_file.h"
#include "sfxkit/pack.h"
#include "sfxkit/shipping_checks.h"
#include "sfxkit/sign.h"
#include "sfxkit/stub_image.h"
#include "sfxkit/stub_resources.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>
#else
#include <unistd.h>
#endif

#ifndef SFXKIT_VERSION
#define SFXKIT_VERSION "0.0.0"
#endif

namespace fs = std::filesystem;

namespace sfxkit {
namespace {

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr char kExitCodesText[] =
    "Exit codes: 0 done; 1 failed, refused, or (verify) problems found, each said in one "
    "sentence on stderr; 2 a usage error.";

// One sentence on stderr, whole (a NUL inside does not end it), with every byte a terminal should
// not get (control characters, bytes of no well-formed UTF-8) shown as \xNN, and with one full
// stop at its end however the system's text that ends it ends.
void Say(std::string sentence) {
  while (!sentence.empty() && (std::isspace(static_cast<unsigned char>(sentence.back())) ||
                               sentence.compare(sentence.size() - 1, 1, ".") == 0)) {
    sentence.pop_back();
  }
  if (sentence.empty() || (sentence.back() != '?' && sentence.back() != '!')) sentence += '.';
  std::fprintf(stderr, "sfxkit: %s\n", DisplayText(sentence).c_str());
}

bool StderrIsTerminal() {
#ifdef _WIN32
  return _isatty(_fileno(stderr)) != 0;
#else
  return isatty(fileno(stderr)) != 0;
#endif
}

struct TPackArguments {
  std::vector<std::string> sources;
  std::string output;
  std::string targetDir;
  std::string runTarget;
  bool runAfter = false;
  bool desktopShortcut = false;
  bool startMenuShortcut = false;
  std::string shortcutName;
  std::string stub;
  int level = 6;
  unsigned jobs = 0;
  bool quiet = false;
  bool followOutsideLinks = false;
  std::string icon;
  TVersionInfo version;
  bool requireAdmin = false;
  bool dryRun = false;
};

class TUsageError {
 public:
  explicit TUsageError(std::string message) : message(std::move(message)) {}
  std::string message;
};

class TProgressLine {
 public:
  explicit TProgressLine(bool enabled) : enabled_(enabled) {}
  ~TProgressLine() { Clear(); }

  void Show(const TPackProgress& p) {
    if (!enabled_) return;
    auto now = std::chrono::steady_clock::now();
    bool done = p.filesDone == p.filesTotal;
    if (!done && shown_ && now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    shown_ = true;
    int percent = p.bytesTotal > 0 ? static_cast<int>(p.bytesDone * 100 / p.bytesTotal) : 100;
    std::string pass =
        p.passes > 1 ? " (pass " + std::to_string(p.pass) + " of " + std::to_string(p.passes) + ")"
                     : "";
    std::fprintf(stderr, "\rpacking%s: %3d%%  %zu of %zu files  %.1f MiB", pass.c_str(), percent,
                 p.filesDone, p.filesTotal, static_cast<double>(p.bytesDone) / (1024.0 * 1024.0));
    std::fflush(stderr);
  }
  void Clear() {
    if (!shown_) return;
    std::fprintf(stderr, "\r%60s\r", "");
    std::fflush(stderr);
    shown_ = false;
  }

 private:
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_;
};

std::string OrPlaceholder(const std::string& value, const char* placeholder) {
  return value.empty() ? placeholder : DisplayText(value);
}

std::string SignatureText(const TSignature& signature) {
  if (!signature.Present()) return "none";
  return "present (a certificate table of " + std::to_string(signature.tableSize) +
         " bytes at offset " + std::to_string(signature.tableOffset) +
         "; osslsigncode verify or signtool verify checks it)";
}

// What list prints for a file, but for the JSON: the head, then the entries as next gives them
// (false after the last).
void PrintListing(const TListing& l, const std::function<bool(TListedEntry&)>& next) {
  std::string options;
  for (const std::string& name : OptionNames(l.metadata.options)) {
    options += (options.empty() ? "" : ", ") + name;
  }
  std::printf("target folder:  %s\n",
              OrPlaceholder(l.metadata.defaultTargetDir, "(chosen by the user)").c_str());
  std::printf("program:        %s\n", OrPlaceholder(l.metadata.runTarget, "(none)").c_str());
  std::printf("options:        %s\n", options.empty() ? "(none)" : options.c_str());
  std::printf("shortcut name:  %s\n",
              OrPlaceholder(l.metadata.shortcutName, "(the program's file name)").c_str());
  std::printf("signature:      %s\n", SignatureText(l.signature).c_str());
  std::printf("%14s %14s  %s\n", "unpacked", "packed", "name");
  int64_t unpacked = 0, packed = 0;
  size_t count = 0;
  for (TListedEntry e; next(e); ++count) {
    std::printf("%14lld %14lld  %s\n", static_cast<long long>(e.unpackedSize),
                static_cast<long long>(e.packedSize), DisplayText(e.name).c_str());
    unpacked += e.unpackedSize;
    packed += e.packedSize;
  }
  std::printf("%zu files, %lld bytes unpacked, %lld bytes packed\n", count,
              static_cast<long long>(unpacked), static_cast<long long>(packed));
}

// Discards what it is given and keeps only the count.
class TCountingSink : public TByteSink {
 public:
  void Write(const void*, size_t size) override { position_ += static_cast<int64_t>(size); }
  void WriteAt(int64_t, const void*, size_t) override {}
  int64_t Position() const override { return position_; }

 private:
  int64_t position_ = 0;
};

// pack --dry-run: compresses everything as a pack would, so that the sizes and the size limit
// are the real ones, and prints the listing of the file it would have written.
int RunDryPack(const std::vector<uint8_t>& stub, const TMetadata& metadata,
               const std::vector<TSourceFile>& files, TPackSettings settings,
               const fs::path& output) {
  TListing listing;
  listing.metadataOffset = static_cast<int64_t>(stub.size());
  listing.metadata = {metadata.runTarget, metadata.options, metadata.shortcutName,
                      metadata.defaultTargetDir};
  for (const TSourceFile& f : files) listing.entries.push_back({f.name, f.size, 0, 0});
  settings.entryWritten = [&](size_t file, int64_t packedSize) {
    listing.entries[file].packedSize = packedSize;
  };
  TCountingSink sink;
  WriteSelfExtractor(sink, stub, metadata, files, settings);
  listing.fileSize = sink.Position();
  size_t shown = 0;
  PrintListing(listing, [&](TListedEntry& e) {
    if (shown == listing.entries.size()) return false;
    e = listing.entries[shown++];
    return true;
  });
  std::printf("dry run: %s would be %lld bytes; nothing was written\n", DisplayPath(output).c_str(),
              static_cast<long long>(listing.fileSize));
  return 0;
}

int RunPack(const TPackArguments& a) {
  TMetadata metadata;
  metadata.runTarget = a.runTarget;
  metadata.shortcutName = a.shortcutName;
  metadata.defaultTargetDir = a.targetDir;
  if (a.desktopShortcut) metadata.options |= payload::OPT_DESKTOP_SHORTCUT;
  if (a.startMenuShortcut) metadata.options |= payload::OPT_STARTMENU_SHORTCUT;
  if (a.runAfter) metadata.options |= payload::OPT_RUN_AFTER;
  if (std::string why = WhyOptionsRefused(metadata); !why.empty()) throw TUsageError(why);

  const TOutputTarget output = ResolveOutput(PathFromUtf8(a.output));
  std::vector<uint8_t> stub;
  if (!a.stub.empty()) {
    stub = LoadStub(PathFromUtf8(a.stub));
  } else {
    stub = EmbeddedStub();
    if (stub.empty()) {
      throw TUsageError("this sfxkit was built without a stub; give one with --stub STUB.exe");
    }
    if (std::string why = WhyStubRefused(stub); !why.empty()) {
      throw std::runtime_error("the stub built into sfxkit " + why);
    }
  }
  TStubResources resources;
  resources.version = a.version;
  resources.requireAdministrator = a.requireAdmin;
  if (std::string why = WhyVersionInfoRefused(a.version); !why.empty()) {
    Say(why + ".");
    return kExitFailure;
  }
  if (!a.icon.empty()) {
    resources.icon =
        ParseIconFile(ReadBoundedFile(PathFromUtf8(a.icon), kMaxIconFileSize, "the icon"), a.icon);
  }
  stub = ApplyStubResources(stub, resources);

  std::vector<fs::path> sources;
  for (const std::string& s : a.sources) sources.push_back(PathFromUtf8(s));
  TScanOptions scanOptions;
  if (output.kind == TOutputKind::kReplaceFile) scanOptions.skip = {output.path};
  scanOptions.followOutsideLinks = a.followOutsideLinks;
  TScanResult scan = ScanSources(sources, scanOptions);
  for (const std::string& w : scan.warnings) Say("warning: " + w);
  std::vector<std::string> refusals = scan.refusals;
  for (std::string& r : CheckNameCollisions(scan.files)) refusals.push_back(std::move(r));
  for (std::string& r : CheckMetadata(metadata, scan.files)) refusals.push_back(std::move(r));
  TShippingFindings findings = CheckBeforeShipping(metadata, a.requireAdmin, scan.files);
  for (const std::string& w : findings.warnings) Say("warning: " + w);
  for (std::string& r : findings.refusals) refusals.push_back(std::move(r));
  if (!refusals.empty()) {
    for (const std::string& r : refusals) Say(r);
    Say("nothing was written.");
    return kExitFailure;
  }

  TPackSettings settings;
  settings.level = a.level;
  settings.jobs = a.jobs > 0 ? a.jobs : std::max(1u, std::thread::hardware_concurrency());
  TProgressLine progress(!a.quiet && StderrIsTerminal());
  settings.progress = [&](const TPackProgress& p) { progress.Show(p); };
  if (a.dryRun) return RunDryPack(stub, metadata, scan.files, settings, output.given);

  int64_t size;
  {
    // What a failure did to OUTPUT, said after its reason.
    const std::string outcome =
        output.kind == TOutputKind::kReplaceFile
            ? "; " + Quoted(output.given) + " was left as it was"
            : "; what reached " + Quoted(output.given) + " before is incomplete";
    try {
      TOutputFile out(output);
      WriteSelfExtractor(out, stub, metadata, scan.files, settings);
      size = out.Position();
      out.Commit();
    } catch (const std::bad_alloc&) {
      throw std::runtime_error("out of memory" + outcome);
    } catch (const std::exception& e) {
      throw std::runtime_error(e.what() + outcome);
    } catch (const runtime::Exception& e) {
      throw std::runtime_error(e.Message() + outcome);
    }
  }
  progress.Clear();
  if (size > kMaxSignableSize) {
    Say("warning: " + DisplayPath(output.given) + " is " + std::to_string(size) +
        " bytes, more than 2 GiB, so Authenticode signing tools cannot sign it.");
  }
  if (!a.quiet) {
    int64_t unpacked = 0;
    for (const TSourceFile& f : scan.files) unpacked += f.size;
    std::printf("wrote %s: %zu files, %lld bytes packed into %lld bytes\n",
                DisplayPath(output.given).c_str(), scan.files.size(),
                static_cast<long long>(unpacked), static_cast<long long>(size));
  }
  return 0;
}

// The listing is printed as the entries are read, so that memory does not grow with their
// number; a file that ends inside a field fails after the entries before it were printed.
int RunList(const std::string& file, bool json) {
  TArchiveLister lister(PathFromUtf8(file));
  const TListing& l = lister.Head();
  TListedEntry e;
  const auto dump = [](const nlohmann::json& j, int indent) {
    return j.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  if (json) {
    nlohmann::json j;
    j["file_size"] = l.fileSize;
    j["metadata_offset"] = l.metadataOffset;
    j["target_dir"] = l.metadata.defaultTargetDir;
    j["run_target"] = l.metadata.runTarget;
    j["options"] = l.metadata.options;
    j["option_names"] = OptionNames(l.metadata.options);
    j["shortcut_name"] = l.metadata.shortcutName;
    j["signed"] = l.signature.Present();
    j["certificate_table"] =
        l.signature.Present()
            ? nlohmann::json{{"offset", l.signature.tableOffset}, {"size", l.signature.tableSize}}
            : nlohmann::json(nullptr);
    std::string head = dump(j, 2);
    head.resize(head.size() - 2);  // "\n}": the entries and their end follow
    std::printf("%s,\n  \"entries\": [", head.c_str());
    bool first = true;
    while (lister.Next(e)) {
      nlohmann::json entry = {
          {"name", e.name}, {"unpacked_size", e.unpackedSize}, {"packed_size", e.packedSize}};
      std::printf("%s\n    %s", first ? "" : ",", dump(entry, -1).c_str());
      first = false;
    }
    nlohmann::json end = l.earlyEnd.empty() ? nlohmann::json(nullptr) : nlohmann::json(l.earlyEnd);
    std::printf("%s],\n  \"entries_end_early\": %s\n}\n", first ? "" : "\n  ",
                dump(end, -1).c_str());
  } else {
    PrintListing(l, [&](TListedEntry& next) { return lister.Next(next); });
  }
  if (!l.earlyEnd.empty()) Say("warning: " + l.earlyEnd + ".");
  return 0;
}

int RunVerify(const std::string& file) {
  TVerifyReport report = VerifyArchive(PathFromUtf8(file));
  std::printf("signature: %s\n", SignatureText(report.signature).c_str());
  if (!report.targetDir.empty()) {
    std::string note;
    if (report.targetChosen) {
      note = " (the user chooses one; checked with this typical one)";
    } else if (!report.targetFullPath.empty() &&
               runtime::IncludeTrailingDelimiter(report.targetFullPath) != report.targetDir) {
      note = " (checked as " + DisplayText(report.targetFullPath) + ")";
    }
    std::printf("target folder: %s%s\n", DisplayText(report.targetDir).c_str(), note.c_str());
  }
  for (const std::string& p : report.problems) std::printf("%s\n", p.c_str());
  if (!report.problems.empty()) {
    Say("\"" + file + "\" would not extract exactly: " + std::to_string(report.problems.size()) +
        (report.problems.size() == 1 ? " problem." : " problems."));
    return kExitFailure;
  }
  std::printf("%s: OK, %zu files, %lld bytes\n", file.c_str(), report.files,
              static_cast<long long>(report.bytes));
  return 0;
}

int RunExtract(const std::string& file, const std::string& dir) {
  fs::path target = PathFromUtf8(dir.empty() ? "." : dir);
  TExtractResult result = ExtractArchive(PathFromUtf8(file), target);
  std::printf("extracted %zu files to %s\n", result.files, DisplayPath(target).c_str());
  if (!result.earlyEnd.empty()) Say("warning: " + result.earlyEnd + ".");
  return 0;
}

int RunSign(TSignRequest request, const std::string& output) {
  request.output = output.empty() ? request.input : PathFromUtf8(output);
  TSignResult result = SignSelfExtractor(request);
  std::printf("signed %s: %lld bytes, a certificate table of %lld bytes\n",
              DisplayPath(request.output).c_str(), static_cast<long long>(result.size),
              static_cast<long long>(result.tableSize));
  if (result.problems > 0) {
    Say("warning: signed with --force although sfxkit verify finds " +
        std::to_string(result.problems) + (result.problems == 1 ? " problem" : " problems") +
        " in it.");
  }
  return 0;
}

int Main(int argc, char** argv) {
  CLI::App app("sfxkit packs folders into self-extracting Windows files.", "sfxkit");
  app.set_version_flag("--version", std::string("sfxkit ") + SFXKIT_VERSION);
  app.require_subcommand(1);
  app.footer(kExitCodesText);
  // -o is refused at once when it names nothing that can be written as a file
  // (sfxkit/output_file.h).
  const CLI::Validator outputFile(
      [](std::string& value) { return WhyOutputRefused(PathFromUtf8(value)); }, "FILE");

  TPackArguments pack;
  CLI::App* packCommand = app.add_subcommand("pack", "Pack files and folders into OUTPUT.exe.");
  packCommand->add_option("SOURCE", pack.sources, "Folders (their contents) and files to pack")
      ->required();
  packCommand->add_option("-o,--output", pack.output, "The self-extracting file to write")
      ->required()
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
  packCommand->add_option("--level", pack.level, "Compression level 0-9 (default 6)")
      ->check(CLI::Range(0, 9));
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
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i)
    args.push_back(sfxkit::PathToUtf8(std::filesystem::path(wide[i])));
  LocalFree(wide);
  std::vector<char*> pointers;
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  return sfxkit::Main(count, pointers.data());
#else
  return sfxkit::Main(argc, argv);
#endif
}

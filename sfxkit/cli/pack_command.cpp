#include "sfxkit/cli/pack_command.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <thread>

#include "payload/metadata_block.h"
#include "runtime/exceptions.h"
#include "sfxkit/cli/listing_printer.h"
#include "sfxkit/cli/messages.h"
#include "sfxkit/cli/progress_line.h"
#include "sfxkit/pack/pack_pipeline.h"
#include "sfxkit/pack/pack_rules.h"
#include "sfxkit/pack/shipping_checks.h"
#include "sfxkit/pack/source_scan.h"
#include "sfxkit/pe/embedded_stub.h"
#include "sfxkit/pe/icon_file.h"
#include "sfxkit/pe/stub_image.h"
#include "sfxkit/pe/stub_resources.h"
#include "sfxkit/system/bounded_file.h"
#include "sfxkit/system/display_text.h"
#include "sfxkit/system/output_file.h"
#include "sfxkit/system/paths.h"

namespace fs = std::filesystem;

namespace sfxkit {
namespace {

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
  listing.metadata = metadata;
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

}  // namespace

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

}  // namespace sfxkit

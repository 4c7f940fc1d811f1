#include "sfxkit/cli/listing_printer.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "sfxkit/system/display_text.h"

namespace sfxkit {

namespace {

std::string OrPlaceholder(const std::string& value, const char* placeholder) {
  return value.empty() ? placeholder : DisplayText(value);
}

std::string Dump(const nlohmann::json& j, int indent) {
  return j.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string SignatureText(const TSignature& signature) {
  if (!signature.Present()) return "none";
  return "present (a certificate table of " + std::to_string(signature.tableSize) +
         " bytes at offset " + std::to_string(signature.tableOffset) +
         "; osslsigncode verify or signtool verify checks it)";
}

void PrintListing(const TListing& l, const TNextEntry& next) {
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

void PrintListingJson(const TListing& l, const TNextEntry& next) {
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
  std::string head = Dump(j, 2);
  head.resize(head.size() - 2);  // "\n}": the entries and their end follow
  std::printf("%s,\n  \"entries\": [", head.c_str());
  bool first = true;
  for (TListedEntry e; next(e);) {
    nlohmann::json entry = {
        {"name", e.name}, {"unpacked_size", e.unpackedSize}, {"packed_size", e.packedSize}};
    std::printf("%s\n    %s", first ? "" : ",", Dump(entry, -1).c_str());
    first = false;
  }
  nlohmann::json end = l.earlyEnd.empty() ? nlohmann::json(nullptr) : nlohmann::json(l.earlyEnd);
  std::printf("%s],\n  \"entries_end_early\": %s\n}\n", first ? "" : "\n  ", Dump(end, -1).c_str());
}

}  // namespace sfxkit

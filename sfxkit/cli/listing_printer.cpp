#include "sfxkit/cli/listing_printer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <type_traits>
#include <utility>
#include <vector>

#include "payload/metadata_block.h"
#include "sfxkit/system/display_text.h"

namespace sfxkit {

namespace {

using payload::TMetadataFieldInfo;

// A field's value in list's text; empty when the field's placeholder stands in its place.
std::string ShownValue(const std::string& value, const TMetadataFieldInfo&) {
  return value.empty() ? std::string() : DisplayText(value);
}
std::string ShownValue(int32_t value, const TMetadataFieldInfo& field) {
  if (field.namesKey == nullptr) return std::to_string(value);
  std::string names;
  for (const std::string& name : OptionNames(value)) names += (names.empty() ? "" : ", ") + name;
  return names;
}

// A line of list's head: the label and its colon in a column of 16, then the text.
std::string HeadLine(const std::string& label, const std::string& text) {
  std::string line = label + ":";
  line.resize(std::max<size_t>(line.size(), 16), ' ');
  return line + text + "\n";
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
  std::vector<std::pair<int, std::string>> head;
  payload::ForEachMetadataField(l.metadata, [&](const auto& value, auto info) {
    const TMetadataFieldInfo field = info();
    const std::string shown = ShownValue(value, field);
    head.emplace_back(field.line, HeadLine(field.label, shown.empty() ? field.whenEmpty : shown));
  });
  std::sort(head.begin(), head.end());
  for (const auto& [line, text] : head) std::fputs(text.c_str(), stdout);
  std::fputs(HeadLine("signature", SignatureText(l.signature)).c_str(), stdout);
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
  payload::ForEachMetadataField(l.metadata, [&](const auto& value, auto info) {
    const TMetadataFieldInfo field = info();
    j[field.key] = value;
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, int32_t>) {
      if (field.namesKey != nullptr) j[field.namesKey] = OptionNames(value);
    }
  });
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

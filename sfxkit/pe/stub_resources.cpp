/*
 * Swaps the icon, version resource and execution level in a copy of the stub. ApplyStubResources
 * reads all resources into one list, lets each wanted change edit that list, and writes the image
 * once at the end. A change that throws therefore leaves no half-edited image behind.
 */
#include "sfxkit/pe/stub_resources.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>

#include "sfxkit/pe/manifest_editor.h"
#include "sfxkit/pe/pe_resource_writer.h"

namespace sfxkit {
namespace {

// GRPICONDIR: UInt16 reserved (0), UInt16 type (1), UInt16 count; then one GRPICONDIRENTRY per
// image: the first 12 bytes of an ICONDIRENTRY, then UInt16 the RT_ICON resource's number.
constexpr int64_t kGroupHeaderSize = 6;
// Eight bytes of width, height, colour count, reserved byte, planes and bit count, four of data
// size and two of number. A group of two images takes 6 + 2 * 14 = 34 bytes.
constexpr int64_t kGroupEntrySize = 14;
constexpr int64_t kGroupEntryIdOffset = 12;

bool IsMainIconGroup(const TResource& r) {
  return r.type == TResourceId::Number(kRtGroupIcon) && r.name == TResourceId::Text(kMainIconName);
}

// The RT_ICON numbers a group names; a damaged group names none past its end.
std::set<uint16_t> IconsOfGroup(const TResource& group) {
  const TByteView v(group.data);
  std::set<uint16_t> ids;
  uint16_t count = 0;
  // count stays 0 when the group is too short to hold its header. For the second entry the number
  // is read at 6 + 14 + 12 = 32.
  v.U16(4, count);
  for (int64_t i = 0; i < count; ++i) {
    uint16_t id = 0;
    if (v.U16(kGroupHeaderSize + i * kGroupEntrySize + kGroupEntryIdOffset, id)) ids.insert(id);
  }
  return ids;
}

// Removes the old group with the images it alone uses, then adds the new ones under free numbers.
// If MAINICON names 1, 2 and 3 and another group names 3, then 1 and 2 go, 3 stays, and three new
// images become 1, 2 and 4.
void ReplaceMainIcon(std::vector<TResource>& resources, const std::vector<TIconImage>& icon) {
  uint16_t language = 0;
  std::set<uint16_t> dropped, kept;
  for (const TResource& r : resources) {
    if (r.type != TResourceId::Number(kRtGroupIcon)) continue;
    if (IsMainIconGroup(r)) {
      language = r.language;
      for (uint16_t id : IconsOfGroup(r)) dropped.insert(id);
    } else {
      for (uint16_t id : IconsOfGroup(r)) kept.insert(id);
    }
  }
  std::erase_if(resources, [&](const TResource& r) {
    return IsMainIconGroup(r) || (r.type == TResourceId::Number(kRtIcon) && !r.name.IsText() &&
                                  dropped.count(r.name.number) && !kept.count(r.name.number));
  });
  // Collected after the removal, so that the numbers just freed can be given out again.
  std::set<uint16_t> used;
  for (const TResource& r : resources) {
    if (r.type == TResourceId::Number(kRtIcon) && !r.name.IsText()) used.insert(r.name.number);
  }

  TResource group{
      TResourceId::Number(kRtGroupIcon), TResourceId::Text(kMainIconName), language, 0, {}};
  AppendLittleEndian(group.data, 0, 2);
  AppendLittleEndian(group.data, kIconFileType, 2);
  AppendLittleEndian(group.data, icon.size(), 2);
  // Wider than the 16-bit number it yields, so that running past 0xFFFF shows up in the check
  // below instead of wrapping to 0.
  uint32_t next = 1;
  for (const TIconImage& image : icon) {
    while (used.count(static_cast<uint16_t>(next))) ++next;
    if (next > 0xFFFF) throw std::runtime_error("the icon has more images than a stub can hold");
    const uint16_t id = static_cast<uint16_t>(next++);
    resources.push_back(
        {TResourceId::Number(kRtIcon), TResourceId::Number(id), language, 0, image.data});
    AppendLittleEndian(group.data, image.width, 1);
    AppendLittleEndian(group.data, image.height, 1);
    AppendLittleEndian(group.data, image.colorCount, 1);
    AppendLittleEndian(group.data, image.reserved, 1);
    AppendLittleEndian(group.data, image.planes, 2);
    AppendLittleEndian(group.data, image.bitCount, 2);
    AppendLittleEndian(group.data, image.data.size(), 4);
    AppendLittleEndian(group.data, id, 2);
  }
  resources.push_back(std::move(group));
}

// Edits the first manifest with the process manifest's number and leaves the others alone.
void RequireAdministrator(std::vector<TResource>& resources) {
  for (TResource& r : resources) {
    if (r.type == TResourceId::Number(kRtManifest) &&
        r.name == TResourceId::Number(kProcessManifestId)) {
      const std::string manifest(r.data.begin(), r.data.end());
      const std::string edited = SetExecutionLevel(manifest, kRequireAdministrator);
      r.data.assign(edited.begin(), edited.end());
      return;
    }
  }
  throw std::runtime_error("the stub has no application manifest to ask for administrator rights");
}

}  // namespace

// wanted.version must already have passed WhyVersionInfoRefused, since nothing here checks it
// again.
TBytes ApplyStubResources(const TBytes& stub, const TStubResources& wanted) {
  if (!wanted.Any()) return stub;
  std::vector<TResource> resources = ReadResources(stub);
  if (!wanted.icon.empty()) ReplaceMainIcon(resources, wanted.icon);
  if (!wanted.version.Empty()) {
    // Matched by type alone, so version resources under other names or languages go too.
    std::erase_if(resources,
                  [](const TResource& r) { return r.type == TResourceId::Number(kRtVersion); });
    resources.push_back({TResourceId::Number(kRtVersion), TResourceId::Number(kVersionResourceId),
                         kVersionLanguage, 0, BuildVersionResource(wanted.version)});
  }
  if (wanted.requireAdministrator) RequireAdministrator(resources);
  return ReplaceResources(stub, resources);
}

}  // namespace sfxkit

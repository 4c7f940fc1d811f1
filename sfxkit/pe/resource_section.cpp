/*
 * Turns the bytes of a PE resource section into a flat list of resources, and lays such a list out
 * as a new section. Reading walks the tree depth first from offset zero, carries the identifiers
 * met on the way down in one path object and adds a resource at each leaf. Building sorts the
 * list, groups it into types and names, plans the offset of each part and only then writes the
 * bytes. Planning and writing must visit the parts in the same order, because directories, data
 * entries and strings are simply appended, with no check that they land on their planned offsets.
 */
#include "sfxkit/pe/resource_section.h"

#include <algorithm>
#include <map>
#include <set>
#include <stdexcept>
#include <tuple>

namespace sfxkit {

bool TResourceId::operator<(const TResourceId& other) const {
  // When the kinds differ, the text is the smaller one: a name "A" sorts before the number 3, and
  // 3 does not sort before "A".
  if (IsText() != other.IsText()) return IsText();
  if (IsText()) return text < other.text;
  return number < other.number;
}

namespace {

constexpr int kLevels = 3;  // type, name, language
constexpr size_t kDataAlignment = 8;

// Good for one Parse call: the result is moved out and visited_ stays filled, so a second call
// would fail at the root directory.
class TResourceParser {
 public:
  TResourceParser(const TBytes& section, uint32_t sectionRva)
      : view_(section), sectionRva_(sectionRva) {}

  std::vector<TResource> Parse() {
    TResource path;
    ReadDirectory(0, 0, path);
    return std::move(resources_);
  }

 private:
  [[noreturn]] void Fail(const std::string& why) const {
    throw std::runtime_error("the stub's resources are damaged: " + why);
  }

  // The whole recursion shares path. Each level overwrites only its own field, so at a leaf it
  // holds the type and name of the directories above.
  void ReadDirectory(int64_t offset, int level, TResource& path) {
    // The fixed depth alone would end a cycle. This also stops many entries from sharing one
    // directory, which would multiply the work and the resources listed.
    if (!visited_.insert(offset).second) Fail("a directory is reached twice");
    uint16_t named = 0, numbered = 0;
    if (!view_.Holds(offset, kResourceDirectorySize) ||
        !view_.U16(offset + kResourceNamedCountOffset, named) ||
        !view_.U16(offset + kResourceIdCountOffset, numbered)) {
      Fail("a directory lies outside the section");
    }
    const int64_t count = int64_t{named} + numbered;
    const int64_t first = offset + kResourceDirectorySize;
    // One check covers the whole table, so the reads in the loop can ignore their results. Two
    // named and three numbered entries take 5 * 8 = 40 bytes behind the directory's header.
    if (!view_.Holds(first, count * kResourceEntrySize)) {
      Fail("a directory's entries run past the end of the section");
    }
    for (int64_t i = 0; i < count; ++i) {
      uint32_t name = 0, target = 0;
      view_.U32(first + i * kResourceEntrySize, name);
      view_.U32(first + i * kResourceEntrySize + 4, target);
      // Named entries come first: with two of them, indices 0 and 1 must be texts and the rest
      // numbers.
      TResourceId id = ReadId(name, i < named);
      if (level == 0) path.type = id;
      if (level == 1) path.name = id;
      if (level == 2) {
        if (id.IsText()) Fail("a language is not a number");
        path.language = id.number;
      }
      const bool isDirectory = (target & kResourceHighBit) != 0;
      // Without its marker bit the field is an offset from the start of the section: 0x80000058
      // means the directory at 0x58.
      const int64_t next = target & ~kResourceHighBit;
      if (level + 1 < kLevels) {
        if (!isDirectory) Fail("a resource's data entry stands above the language level");
        ReadDirectory(next, level + 1, path);
      } else {
        if (isDirectory) Fail("the tree is deeper than type, name and language");
        ReadData(next, path);
      }
    }
  }

  TResourceId ReadId(uint32_t name, bool expectText) {
    if (((name & kResourceHighBit) != 0) != expectText) {
      Fail("a directory's named and numbered entries are mixed up");
    }
    if (!expectText) {
      // The identifier keeps 16 bits, so without this test 0x10003 would be taken for resource 3.
      if (name > 0xFFFF) Fail("a resource number is larger than 65535");
      return TResourceId::Number(static_cast<uint16_t>(name));
    }
    const int64_t at = name & ~kResourceHighBit;
    uint16_t length = 0;
    // An empty name is refused as well, because TResourceId treats an empty text as a number.
    if (!view_.U16(at, length) || length == 0 || !view_.Holds(at + 2, int64_t{length} * 2)) {
      Fail("a resource name lies outside the section");
    }
    std::u16string text(length, u'\0');
    for (uint16_t i = 0; i < length; ++i) {
      uint16_t unit = 0;
      view_.U16(at + 2 + 2 * i, unit);
      text[i] = static_cast<char16_t>(unit);
    }
    return TResourceId::Text(std::move(text));
  }

  void ReadData(int64_t offset, const TResource& path) {
    uint32_t rva = 0, size = 0, codePage = 0;
    if (!view_.Holds(offset, kResourceDataEntrySize) || !view_.U32(offset, rva) ||
        !view_.U32(offset + 4, size) || !view_.U32(offset + 8, codePage)) {
      Fail("a data entry lies outside the section");
    }
    TResource resource = path;
    resource.data.clear();
    resource.codePage = codePage;
    // The entry stores an address, so the section's own is taken off: 0x6120 in a section at
    // 0x6000 is offset 0x120. The comparison before it keeps that offset from being negative.
    if (rva < sectionRva_ || !view_.Slice(int64_t{rva} - sectionRva_, size, resource.data)) {
      Fail("a resource's data lies outside the section");
    }
    resources_.push_back(std::move(resource));
  }

  TByteView view_;
  uint32_t sectionRva_;
  std::set<int64_t> visited_;
  std::vector<TResource> resources_;
};

// Counted UTF-16, as the name entries point at it.
void AppendName(TBytes& out, const std::u16string& text) {
  // The count is in UTF-16 units and no terminating zero follows, so "AB" takes 2 + 4 = 6 bytes.
  // The planning in BuildResourceSection uses the same formula.
  AppendLittleEndian(out, text.size(), 2);
  for (char16_t c : text) AppendLittleEndian(out, c, 2);
}

}  // namespace

std::vector<TResource> ParseResourceSection(const TBytes& section, uint32_t sectionRva) {
  return TResourceParser(section, sectionRva).Parse();
}

TBytes BuildResourceSection(std::vector<TResource> resources, uint32_t sectionRva) {
  const auto key = [](const TResource& r) { return std::tie(r.type, r.name, r.language); };
  std::sort(resources.begin(), resources.end(),
            [&](const TResource& a, const TResource& b) { return key(a) < key(b); });

  // The tree: types, the names of each type, the languages of each name (indices into
  // resources).
  struct TNameNode {
    TResourceId name;
    std::vector<size_t> languages;
  };
  struct TTypeNode {
    TResourceId type;
    std::vector<TNameNode> names;
  };
  std::vector<TTypeNode> types;
  for (size_t i = 0; i < resources.size(); ++i) {
    const TResource& r = resources[i];
    // After the sort equal types are neighbours, and so are equal names within a type, so
    // comparing with the last node is enough to group them.
    if (types.empty() || !(types.back().type == r.type)) types.push_back({r.type, {}});
    std::vector<TNameNode>& names = types.back().names;
    if (names.empty() || !(names.back().name == r.name)) names.push_back({r.name, {}});
    names.back().languages.push_back(i);
  }

  // Sizes first, breadth first: the root, the type directories, the name directories; then the
  // data entries and the strings.
  const auto directorySize = [](size_t entries) {
    return kResourceDirectorySize + kResourceEntrySize * static_cast<int64_t>(entries);
  };
  // With one resource identified by numbers, the root takes 16 + 8 = 24 bytes, the type directory
  // starts at 24, the name directory at 48, the data entry at 72 and the data at 88.
  int64_t end = directorySize(types.size());
  std::vector<int64_t> typeDirectory, nameDirectory;
  for (const TTypeNode& t : types) {
    typeDirectory.push_back(end);
    end += directorySize(t.names.size());
  }
  for (const TTypeNode& t : types) {
    for (const TNameNode& n : t.names) {
      nameDirectory.push_back(end);
      end += directorySize(n.languages.size());
    }
  }
  const int64_t dataEntries = end;
  end += kResourceDataEntrySize * static_cast<int64_t>(resources.size());
  // Each distinct text is stored once, even if a type and a name share it: emplace succeeds only
  // the first time, and only then does end move on.
  std::map<std::u16string, int64_t> strings;
  for (const TTypeNode& t : types) {
    if (t.type.IsText() && strings.emplace(t.type.text, end).second) {
      end += 2 + 2 * t.type.text.size();
    }
    for (const TNameNode& n : t.names) {
      if (n.name.IsText() && strings.emplace(n.name.text, end).second) {
        end += 2 + 2 * n.name.text.size();
      }
    }
  }
  std::vector<int64_t> dataOffset;
  for (const TResource& r : resources) {
    // Five bytes of data at 88 end at 93, so the next resource starts at 96.
    end = static_cast<int64_t>(AlignUp(end, kDataAlignment));
    dataOffset.push_back(end);
    end += static_cast<int64_t>(r.data.size());
  }

  TBytes out;
  out.reserve(static_cast<size_t>(end));
  // The two lists run in parallel, and ids must come with texts before numbers, as the sort leaves
  // them, since the header gives only how many of each there are.
  const auto appendDirectory = [&](const std::vector<const TResourceId*>& ids,
                                   const std::vector<uint32_t>& targets) {
    uint16_t named = 0;
    for (const TResourceId* id : ids) named += id->IsText() ? 1 : 0;
    AppendLittleEndian(out, 0, 4);  // characteristics
    AppendLittleEndian(out, 0, 4);  // time stamp
    AppendLittleEndian(out, 0, 4);  // version
    AppendLittleEndian(out, named, 2);
    AppendLittleEndian(out, ids.size() - named, 2);
    for (size_t i = 0; i < ids.size(); ++i) {
      const uint32_t name = ids[i]->IsText()
                                ? kResourceHighBit | static_cast<uint32_t>(strings.at(ids[i]->text))
                                : ids[i]->number;
      AppendLittleEndian(out, name, 4);
      AppendLittleEndian(out, targets[i], 4);
    }
  };
  {
    std::vector<const TResourceId*> ids;
    std::vector<uint32_t> targets;
    for (size_t t = 0; t < types.size(); ++t) {
      ids.push_back(&types[t].type);
      targets.push_back(kResourceHighBit | static_cast<uint32_t>(typeDirectory[t]));
    }
    appendDirectory(ids, targets);
  }
  // Runs on across the types, because nameDirectory is one flat list filled in the same nested
  // order.
  size_t nameIndex = 0;
  for (const TTypeNode& t : types) {
    std::vector<const TResourceId*> ids;
    std::vector<uint32_t> targets;
    for (const TNameNode& n : t.names) {
      ids.push_back(&n.name);
      targets.push_back(kResourceHighBit | static_cast<uint32_t>(nameDirectory[nameIndex++]));
    }
    appendDirectory(ids, targets);
  }
  // Filled completely before any address in it is taken below, since growing the vector could move
  // its elements.
  std::vector<TResourceId> languageIds;
  for (const TResource& r : resources) languageIds.push_back(TResourceId::Number(r.language));
  for (const TTypeNode& t : types) {
    for (const TNameNode& n : t.names) {
      std::vector<const TResourceId*> ids;
      std::vector<uint32_t> targets;
      for (size_t i : n.languages) {
        ids.push_back(&languageIds[i]);
        // Data entries stand in the order of resources, so the index gives the place: with entries
        // from 72 on, resource 2 has its entry at 72 + 2 * 16 = 104. The high bit stays clear,
        // which marks a leaf.
        targets.push_back(
            static_cast<uint32_t>(dataEntries + kResourceDataEntrySize * static_cast<int64_t>(i)));
      }
      appendDirectory(ids, targets);
    }
  }
  for (size_t i = 0; i < resources.size(); ++i) {
    // Data at offset 88 (0x58) of a section at 0x6000 is recorded as 0x6058.
    AppendLittleEndian(out, sectionRva + static_cast<uint64_t>(dataOffset[i]), 4);
    AppendLittleEndian(out, resources[i].data.size(), 4);
    AppendLittleEndian(out, resources[i].codePage, 4);
    AppendLittleEndian(out, 0, 4);
  }
  // The strings in the order their offsets were given out.
  std::vector<std::pair<int64_t, const std::u16string*>> byOffset;
  // The map is ordered by text, but offsets were given out in tree order. Appending in map order
  // would put strings where no entry points.
  for (const auto& [text, offset] : strings) byOffset.push_back({offset, &text});
  std::sort(byOffset.begin(), byOffset.end());
  for (const auto& [offset, text] : byOffset) AppendName(out, *text);
  for (size_t i = 0; i < resources.size(); ++i) {
    // Fills the alignment gap with zeros. The parts before it end at or before this offset, so the
    // resize never cuts anything off.
    out.resize(static_cast<size_t>(dataOffset[i]), 0);
    out.insert(out.end(), resources[i].data.begin(), resources[i].data.end());
  }
  return out;
}

}  // namespace sfxkit

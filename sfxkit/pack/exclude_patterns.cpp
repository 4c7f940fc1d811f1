#include "sfxkit/pack/exclude_patterns.h"

#include "runtime/utf.h"
#include "sfxkit/system/display_text.h"

namespace sfxkit {
namespace {

constexpr size_t kNone = std::string_view::npos;

// The length of the character at s[at]: its UTF-8 sequence, or one byte where none starts.
size_t CharLength(std::string_view s, size_t at) {
  size_t n = runtime::Utf8SequenceLength(s, at);
  return n == 0 ? 1 : n;
}

// The code point at s[at] (length CharLength); a byte of no well-formed sequence stands for
// itself above the Unicode range, so that it matches no range but its own literal.
char32_t CodePoint(std::string_view s, size_t at) {
  const size_t n = runtime::Utf8SequenceLength(s, at);
  const auto byte = [&](size_t i) {
    return static_cast<char32_t>(static_cast<uint8_t>(s[at + i]));
  };
  switch (n) {
    case 1:
      return byte(0);
    case 2:
      return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3:
      return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    case 4:
      return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 |
             (byte(3) & 0x3F);
    default:
      return 0x110000 + byte(0);
  }
}

// Where the set that opens at part[at] ("[") ends: the index of its "]", or kNone when it is
// never closed. A "]" right after "[" or "[!" belongs to the set.
size_t SetEnd(std::string_view part, size_t at) {
  size_t i = at + 1;
  if (i < part.size() && (part[i] == '!' || part[i] == '^')) ++i;
  if (i < part.size() && part[i] == ']') ++i;
  while (i < part.size() && part[i] != ']') i += part[i] == '\\' && i + 1 < part.size() ? 2 : 1;
  return i < part.size() ? i : kNone;
}

// Whether the character c is in the set part[open..close] ("[" to "]").
bool InSet(std::string_view part, size_t open, size_t close, char32_t c) {
  size_t i = open + 1;
  bool negated = false;
  if (part[i] == '!' || part[i] == '^') negated = true, ++i;
  bool found = false;
  while (i < close) {
    if (part[i] == '\\' && i + 1 < close) ++i;
    char32_t low = CodePoint(part, i);
    i += CharLength(part, i);
    char32_t high = low;
    if (i + 1 < close && part[i] == '-') {
      ++i;
      if (part[i] == '\\' && i + 1 < close) ++i;
      high = CodePoint(part, i);
      i += CharLength(part, i);
    }
    if (low <= c && c <= high) found = true;
  }
  return found != negated;
}

// One element of the glob part at p (a character, an escaped one, "?" or a set) against the
// character of text at t. Returns the bytes of text it takes, 0 when it does not match; next is
// set to the index after the element.
size_t MatchElement(std::string_view part, size_t p, std::string_view text, size_t t,
                    size_t& next) {
  const size_t length = CharLength(text, t);
  switch (part[p]) {
    case '?':
      next = p + 1;
      return length;
    case '[': {
      const size_t close = SetEnd(part, p);
      next = close + 1;
      return InSet(part, p, close, CodePoint(text, t)) ? length : 0;
    }
    case '\\':
      ++p;
      break;
    default:
      break;
  }
  const size_t own = CharLength(part, p);
  next = p + own;
  return part.substr(p, own) == text.substr(t, length) ? length : 0;
}

// A glob part against one part of a path. "*" is taken greedily and given back one character at
// a time, which is enough when no "*" can match across a "/".
bool MatchPart(std::string_view part, std::string_view text) {
  size_t p = 0, t = 0;
  size_t starP = kNone, starT = 0;
  while (t < text.size()) {
    if (p < part.size() && part[p] == '*') {
      while (p < part.size() && part[p] == '*') ++p;
      starP = p;
      starT = t;
      continue;
    }
    size_t next = 0;
    const size_t taken = p < part.size() ? MatchElement(part, p, text, t, next) : 0;
    if (taken > 0) {
      p = next;
      t += taken;
      continue;
    }
    if (starP == kNone) return false;
    starT += CharLength(text, starT);
    t = starT;
    p = starP;
  }
  while (p < part.size() && part[p] == '*') ++p;
  return p == part.size();
}

// The glob parts from pi on against the path's parts from ti on; "**" takes any number of them.
bool MatchParts(const std::vector<std::string>& glob, size_t pi,
                const std::vector<std::string_view>& parts, size_t ti) {
  for (; pi < glob.size(); ++pi, ++ti) {
    if (glob[pi] == "**") {
      // "a/**" is what lies inside "a", not "a" itself.
      if (pi + 1 == glob.size()) return ti < parts.size();
      for (size_t k = ti; k <= parts.size(); ++k) {
        if (MatchParts(glob, pi + 1, parts, k)) return true;
      }
      return false;
    }
    if (ti >= parts.size() || !MatchPart(glob[pi], parts[ti])) return false;
  }
  return ti == parts.size();
}

std::vector<std::string_view> SplitParts(std::string_view path) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == kNone ? kNone : slash - start));
    if (slash == kNone) return parts;
    start = slash + 1;
  }
}

}  // namespace

std::string TExcludePatterns::WhyRefused(std::string_view pattern) {
  const std::string named = "the pattern \"" + DisplayText(pattern) + "\" of --exclude";
  std::string_view body = pattern;
  if (!body.empty() && body[0] == '!') body.remove_prefix(1);
  while (!body.empty() && body.back() == '/') body.remove_suffix(1);
  if (!body.empty() && body[0] == '/') body.remove_prefix(1);
  if (body.empty()) return named + " matches no file or folder name";
  for (std::string_view part : SplitParts(body)) {
    if (part.empty()) return named + " has an empty part (\"//\")";
    if (part == "." || part == "..") {
      return named + " has a part \"" + std::string(part) +
             "\", but paths are matched relative to each SOURCE without such parts";
    }
    for (size_t i = 0; i < part.size(); ++i) {
      if (part[i] == '\\') {
        if (i + 1 == part.size()) {
          return named + " ends a part in \"\\\", which takes the next character as it is";
        }
        ++i;
      } else if (part[i] == '[') {
        const size_t close = SetEnd(part, i);
        if (close == kNone) return named + " has a \"[\" that is never closed by \"]\"";
        i = close;
      }
    }
  }
  return {};
}

void TExcludePatterns::Add(std::string_view text) {
  texts_.emplace_back(text);
  TPattern pattern;
  if (!text.empty() && text[0] == '!') {
    pattern.negated = true;
    text.remove_prefix(1);
  }
  if (!text.empty() && text.back() == '/') {
    pattern.foldersOnly = true;
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  }
  if (!text.empty() && text[0] == '/') {
    pattern.anchored = true;
    text.remove_prefix(1);
  }
  for (std::string_view part : SplitParts(text)) {
    // "**/**" is "**".
    if (part == "**" && !pattern.parts.empty() && pattern.parts.back() == "**") continue;
    pattern.parts.emplace_back(part);
  }
  if (pattern.parts.size() > 1) pattern.anchored = true;
  patterns_.push_back(std::move(pattern));
}

bool TExcludePatterns::Matches(const TPattern& pattern, std::string_view path, bool isFolder) {
  if (pattern.foldersOnly && !isFolder) return false;
  if (!pattern.anchored) {
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == kNone ? path : path.substr(slash + 1);
    return pattern.parts[0] == "**" || MatchPart(pattern.parts[0], name);
  }
  return MatchParts(pattern.parts, 0, SplitParts(path), 0);
}

TExcludePatterns::TDecision TExcludePatterns::Decide(std::string_view path, bool isFolder,
                                                     std::vector<size_t>* hits) const {
  TDecision decision;
  for (size_t i = 0; i < patterns_.size(); ++i) {
    if (!Matches(patterns_[i], path, isFolder)) continue;
    decision.pattern = static_cast<int>(i);
    decision.excluded = !patterns_[i].negated;
    if (hits) ++(*hits)[i];
  }
  return decision;
}

}  // namespace sfxkit

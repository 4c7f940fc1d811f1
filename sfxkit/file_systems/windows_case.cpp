#include "sfxkit/file_systems/windows_case.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace sfxkit {

namespace {

struct TUpcaseRun {
  uint16_t first;
  uint16_t count;
  uint16_t stride;
  int32_t delta;
};

// The system's own table (see windows_upcase_probe.cpp), the same on every platform sfxkit runs
// on: glibc's towupper and Windows' CharUpperBuffW both fold pairs that the file system keeps
// apart (µ and Μ, ı and I, ς and Σ).
constexpr TUpcaseRun kUpcaseRuns[] = {
#include "sfxkit/file_systems/windows_upcase_table.inc"
};

}  // namespace

char16_t UpcaseUnit(char16_t unit) {
  if (unit < 0x80) return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 32) : unit;
  // The runs neither overlap nor interleave: the last one that starts at or before unit is the
  // only one that can hold it.
  const TUpcaseRun* after =
      std::upper_bound(std::begin(kUpcaseRuns), std::end(kUpcaseRuns), unit,
                       [](char16_t u, const TUpcaseRun& run) { return u < run.first; });
  if (after == std::begin(kUpcaseRuns)) return unit;
  const TUpcaseRun& run = *(after - 1);
  const unsigned offset = unit - run.first;
  if (offset % run.stride != 0 || offset / run.stride >= run.count) return unit;
  return static_cast<char16_t>(unit + run.delta);
}

std::u16string UpcaseName(std::u16string_view name) {
  std::u16string upper(name);
  for (char16_t& unit : upper) unit = UpcaseUnit(unit);
  return upper;
}

}  // namespace sfxkit

// bench_corpus: writes the benchmark's file sets, the same bytes on every machine for a seed.
//
//   bench_corpus SET DIR [SEED]
//
// Sets:
//   mixed      about 150 MB in about 300 files of three kinds (text, binary, already compressed),
//              at most 100 files a folder
//   big        one file of 1 GiB whose 1 MiB blocks are of the three kinds in turn
//   many       4000 small files (200 B to 8 KiB), 100 a folder
//   mem-large  a few small files and one 1.5 GiB file of incompressible bytes
//   mem-small  the same small files and one 10 MB file of incompressible bytes
// The set is written into DIR (made when missing); existing files are overwritten. The caller
// decides whether a set is already there.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cmath>
#include <string>
#include <vector>

namespace {

// xoshiro256**: fast, and the same sequence everywhere for a seed.
class TRandom {
 public:
  explicit TRandom(uint64_t seed) {
    for (uint64_t& word : s_) {
      seed += 0x9E3779B97F4A7C15ull;  // splitmix64 spreads a small seed over the state
      uint64_t z = seed;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      word = z ^ (z >> 31);
    }
  }
  uint64_t Next() {
    uint64_t result = Rotl(s_[1] * 5, 7) * 9;
    uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = Rotl(s_[3], 45);
    return result;
  }
  // Uniform in [0, n).
  uint64_t Below(uint64_t n) { return Next() % n; }
  // Skewed towards 0, roughly Zipf-like: frequent words and opcodes dominate as in real data.
  uint64_t Skewed(uint64_t n) {
    uint64_t a = Below(n), b = Below(n);
    return a * b / n;
  }

 private:
  static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t s_[4];
};

enum class TKind { kText, kBinary, kRandom };

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_corpus: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

void MakeDirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) Fail("mkdir " + part);
    }
  }
}

// Fills data with bytes of one kind. The generators keep their vocabulary across calls so that a
// large file is one coherent document rather than unrelated pieces.
class TContent {
 public:
  explicit TContent(uint64_t seed) : random_(seed) {
    const char* letters = "etaoinshrdlucmfwypvbgkjqxz";
    for (int i = 0; i < 4000; ++i) {
      std::string word;
      size_t length = 2 + random_.Skewed(10);
      for (size_t j = 0; j < length; ++j) word += letters[random_.Skewed(26)];
      words_.push_back(word);
    }
    // Instruction-like byte patterns of 1 to 7 bytes, drawn with a skew as opcodes are.
    for (int i = 0; i < 512; ++i) {
      std::string pattern;
      size_t length = 1 + random_.Below(7);
      for (size_t j = 0; j < length; ++j) pattern += static_cast<char>(random_.Below(256));
      patterns_.push_back(pattern);
    }
  }

  void Fill(TKind kind, uint8_t* data, size_t size) {
    switch (kind) {
      case TKind::kText: FillText(data, size); break;
      case TKind::kBinary: FillBinary(data, size); break;
      case TKind::kRandom: FillRandom(data, size); break;
    }
  }

  TRandom& Random() { return random_; }

 private:
  void FillText(uint8_t* data, size_t size) {
    size_t at = 0, column = 0;
    while (at < size) {
      const std::string& word = words_[random_.Skewed(words_.size())];
      for (size_t i = 0; i < word.size() && at < size; ++i) data[at++] = word[i];
      column += word.size() + 1;
      if (at < size) {
        if (column > 60 + random_.Below(20)) {
          data[at++] = '\n';
          column = 0;
        } else {
          data[at++] = random_.Below(12) == 0 ? ',' : ' ';
        }
      }
    }
  }

  void FillBinary(uint8_t* data, size_t size) {
    size_t at = 0;
    while (at < size) {
      uint64_t choice = random_.Below(100);
      if (choice < 70) {
        const std::string& p = patterns_[random_.Skewed(patterns_.size())];
        for (size_t i = 0; i < p.size() && at < size; ++i) data[at++] = p[i];
      } else if (choice < 90) {
        // A small address or constant: three random bytes and a zero, as in relocations.
        uint64_t r = random_.Next();
        for (int i = 0; i < 4 && at < size; ++i) data[at++] = i == 3 ? 0 : (r >> (8 * i)) & 0xFF;
      } else if (choice < 97) {
        size_t run = 4 + random_.Below(60);
        for (size_t i = 0; i < run && at < size; ++i) data[at++] = 0;
      } else {
        size_t run = 8 + random_.Below(32);
        for (size_t i = 0; i < run && at < size; ++i) data[at++] = random_.Below(256);
      }
    }
  }

  void FillRandom(uint8_t* data, size_t size) {
    size_t at = 0;
    while (at + 8 <= size) {
      uint64_t r = random_.Next();
      std::memcpy(data + at, &r, 8);
      at += 8;
    }
    uint64_t r = random_.Next();
    std::memcpy(data + at, &r, size - at);
  }

  TRandom random_;
  std::vector<std::string> words_;
  std::vector<std::string> patterns_;
};

constexpr size_t kBlock = 1 << 20;

// Writes size bytes of the kind chosen by pick() for each 1 MiB block.
template <typename TPick>
void WriteFile(const std::string& path, uint64_t size, TContent& content, TPick pick) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) Fail("create " + path);
  std::vector<uint8_t> block(kBlock);
  for (uint64_t done = 0; done < size;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(kBlock, size - done));
    content.Fill(pick(), block.data(), n);
    if (std::fwrite(block.data(), 1, n, file) != n) Fail("write " + path);
    done += n;
  }
  if (std::fclose(file) != 0) Fail("close " + path);
}

void WriteOfKind(const std::string& path, uint64_t size, TContent& content, TKind kind) {
  WriteFile(path, size, content, [kind] { return kind; });
}

const char* Extension(TKind kind) {
  switch (kind) {
    case TKind::kText: return ".txt";
    case TKind::kBinary: return ".bin";
    case TKind::kRandom: return ".gz";
  }
  return "";
}

std::string FolderName(size_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "dir%03zu", index);
  return name;
}

std::string FileName(size_t index, TKind kind) {
  char name[32];
  std::snprintf(name, sizeof name, "file%04zu%s", index, Extension(kind));
  return name;
}

TKind PickKind(TRandom& random, int textPercent, int binaryPercent) {
  uint64_t r = random.Below(100);
  if (r < static_cast<uint64_t>(textPercent)) return TKind::kText;
  if (r < static_cast<uint64_t>(textPercent + binaryPercent)) return TKind::kBinary;
  return TKind::kRandom;
}

// About 150 MB in 300 files: sizes spread log-uniformly from 1 KiB to 4 MiB, then scaled to the
// total so the set keeps its size whatever the draw.
void WriteMixed(const std::string& dir, TContent& content) {
  constexpr size_t kFiles = 300;
  constexpr uint64_t kTotal = 150'000'000;
  TRandom& random = content.Random();
  std::vector<double> weights(kFiles);
  double sum = 0;
  for (double& w : weights) {
    w = 1024.0 * std::pow(2.0, static_cast<double>(random.Below(1 << 20)) / (1 << 20) * 12.0);
    sum += w;
  }
  for (size_t i = 0; i < kFiles; ++i) {
    std::string folder = dir + "/" + FolderName(i / 100) + "/" + FolderName(i % 7);
    MakeDirs(folder);
    TKind kind = PickKind(random, 40, 40);
    uint64_t size = static_cast<uint64_t>(weights[i] / sum * kTotal);
    WriteOfKind(folder + "/" + FileName(i, kind), size, content, kind);
  }
}

void WriteBig(const std::string& dir, TContent& content) {
  MakeDirs(dir);
  TRandom& random = content.Random();
  WriteFile(dir + "/big.dat", 1ull << 30, content, [&random] { return PickKind(random, 40, 40); });
}

void WriteMany(const std::string& dir, TContent& content) {
  constexpr size_t kFiles = 4000;
  TRandom& random = content.Random();
  for (size_t i = 0; i < kFiles; ++i) {
    std::string folder = dir + "/" + FolderName(i / 100);
    if (i % 100 == 0) MakeDirs(folder);
    TKind kind = PickKind(random, 60, 40);
    WriteOfKind(folder + "/" + FileName(i, kind), 200 + random.Below(8 * 1024 - 200), content,
                kind);
  }
}

// The two memory sets share their small files (same seed) and differ only in the largest entry.
void WriteMemory(const std::string& dir, TContent& content, uint64_t largest) {
  MakeDirs(dir + "/small");
  TRandom& random = content.Random();
  for (size_t i = 0; i < 20; ++i) {
    TKind kind = PickKind(random, 50, 50);
    WriteOfKind(dir + "/small/" + FileName(i, kind), 1024 + random.Below(256 * 1024), content,
                kind);
  }
  WriteOfKind(dir + "/largest.gz", largest, content, TKind::kRandom);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_corpus mixed|big|many|mem-large|mem-small DIR [SEED]\n");
    return 2;
  }
  std::string set = argv[1], dir = argv[2];
  uint64_t seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20261220;
  TContent content(seed);
  if (set == "mixed") WriteMixed(dir, content);
  else if (set == "big") WriteBig(dir, content);
  else if (set == "many") WriteMany(dir, content);
  else if (set == "mem-large") WriteMemory(dir, content, 1536ull << 20);
  else if (set == "mem-small") WriteMemory(dir, content, 10'000'000);
  else {
    std::fprintf(stderr, "bench_corpus: unknown set %s\n", set.c_str());
    return 2;
  }
  return 0;
}

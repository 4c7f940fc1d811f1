// Benchmark of the extraction run (not a test): prints the time and the peak commit charge
// (PeakPagefileUsage) of runs over a payload of many small files and over one large entry.
//   wine extraction_run_bench.exe [large MiB, default 512] [small files, default 2000]
//   wine extraction_run_bench.exe extract SFX
//     one run over a real self-extracting file with no window (its Options must not ask for a
//     folder, shortcuts or a launch): the stub's work without its window and log box, which
//     make bench compares with the reference inflater. Exit status 1 unless it completed.
#include <windows.h>
// psapi.h needs windows.h first
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "payload/extraction_run.h"
#include "tests/payload/large_payload.h"
#include "tests/runtime/temp_folder.h"

namespace {
double PeakMiB() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return static_cast<double>(counters.PeakPagefileUsage) / (1 << 20);
}

void Measure(const char* what, const std::string& exe, int64_t bytes) {
  testsupport::TQuietHost host;
  LARGE_INTEGER f, a, b;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&a);
  payload::RunExtractionFromFile(host, exe, runtime::SystemFileSystem());
  QueryPerformanceCounter(&b);
  double seconds = static_cast<double>(b.QuadPart - a.QuadPart) / static_cast<double>(f.QuadPart);
  std::printf("%-28s %8.0f ms  %8.1f MiB/s  %6d log lines  peak commit %.1f MiB\n", what,
              seconds * 1000, static_cast<double>(bytes) / (1 << 20) / seconds,
              static_cast<int>(host.lines.size()), PeakMiB());
}

}  // namespace

int ExtractOne(const std::string& exe) {
  testsupport::TQuietHost host;
  payload::RunExtractionFromFile(host, exe, runtime::SystemFileSystem());
  bool completed =
      !host.lines.empty() && host.lines.back() == std::string("box ") + payload::kCompletedText;
  std::printf("files: %d\n", static_cast<int>(host.lines.size()) - 4);
  return completed ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "extract") return ExtractOne(argv[2]);
  int64_t largeMiB = argc > 1 ? std::atoll(argv[1]) : 512;
  int smallFiles = argc > 2 ? std::atoi(argv[2]) : 2000;
  testsupport::TTempFolder dir("bench");
  const testsupport::TBytes stub = testsupport::ToBytes("MZ stub");
  std::printf("before any run: peak commit %.1f MiB\n", PeakMiB());
  {
    testsupport::TLayoutBuilder b;
    b.Metadata("", 0, "", dir / "small");
    std::string text(3000, 'x');
    for (int i = 0; i < smallFiles; ++i) {
      text[i % text.size()] = static_cast<char>('a' + i % 26);
      b.Entry("d" + std::to_string(i / 200) + "/f" + std::to_string(i) + ".txt", text);
    }
    testsupport::TBytes file = b.Build(stub);
    std::string exe = dir / "small.exe";
    runtime::TFileStream(exe, runtime::TFileMode::kCreate).WriteBuffer(file.data(), file.size());
    char label[64];
    std::snprintf(label, sizeof label, "%d files of 3000 bytes", smallFiles);
    Measure(label, exe, int64_t{3000} * smallFiles);
  }
  {
    testsupport::TLayoutBuilder metadata;
    metadata.Metadata("", 0, "", dir / "large");
    std::string exe = dir / "large.exe";
    int64_t size = largeMiB << 20;
    if (!testsupport::WriteLargePayload(exe, stub, metadata, "large.bin", size, 7, 1)) return 1;
    char label[64];
    std::snprintf(label, sizeof label, "one entry of %lld MiB", static_cast<long long>(largeMiB));
    Measure(label, exe, size);
  }
  return 0;
}

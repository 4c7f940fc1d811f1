// The real stub running out of memory: while its folder chooser is open, the test takes every
// free range of the stub's address space and then has a thread of the stub allocate from its C
// run-time's heap until not even 8 bytes are left. The run's next allocation fails, and so does
// the allocation of the std::bad_alloc it throws: only the exception support's reserve slots can
// carry it. Unwinding frees the run's 4 MiB target name, which is room enough for the error
// dialog. Without the slots the program would end in std::terminate.
#include <windows.h>

#include <psapi.h>

#include <cstdint>
#include <string>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

// What the filler thread works with, in the stub's memory; addresses are the stub's.
struct TFillBlock {
  uint32_t malloc;     // msvcrt's malloc
  uint32_t sleep;      // kernel32's Sleep
  uint32_t startSize;  // the first request; halved after each refusal, down to 8 bytes
  uint32_t blocks;     // how many requests the heap granted
  uint32_t done;       // 1 once malloc(8) was refused
};

// x86 code of the thread, its parameter the TFillBlock:
//   for (size = block->startSize; size >= 8; size >>= 1) while (malloc(size)) ++block->blocks;
//   block->done = 1; for (;;) Sleep(INFINITE);
const uint8_t kFillCode[] = {
    0x53,                                      // push ebx
    0x56,                                      // push esi
    0x8B, 0x5C, 0x24, 0x0C,                    // mov ebx, [esp+12]
    0x8B, 0x73, 0x08,                          // mov esi, [ebx+8]
    0x56,                                      // next: push esi
    0xFF, 0x13,                                // call [ebx]
    0x83, 0xC4, 0x04,                          // add esp, 4
    0x85, 0xC0,                                // test eax, eax
    0x74, 0x05,                                // jz smaller
    0xFF, 0x43, 0x0C,                          // inc dword [ebx+12]
    0xEB, 0xF1,                                // jmp next
    0xD1, 0xEE,                                // smaller: shr esi, 1
    0x83, 0xFE, 0x08,                          // cmp esi, 8
    0x73, 0xEA,                                // jae next
    0xC7, 0x43, 0x10, 0x01, 0x00, 0x00, 0x00,  // mov dword [ebx+16], 1
    0x6A, 0xFF,                                // park: push -1
    0xFF, 0x53, 0x04,                          // call [ebx+4]
    0xEB, 0xF9,                                // jmp park
};

// The address of module!function in process, from where this process has it.
uint32_t RemoteFunction(HANDLE process, const wchar_t* module, const char* function) {
  HMODULE modules[256];
  DWORD bytes = 0;
  if (!EnumProcessModules(process, modules, sizeof modules, &bytes)) return 0;
  HMODULE local = GetModuleHandleW(module);
  auto* address = reinterpret_cast<uint8_t*>(GetProcAddress(local, function));
  if (!local || !address) return 0;
  for (DWORD i = 0; i < bytes / sizeof(HMODULE); ++i) {
    wchar_t name[MAX_PATH];
    if (GetModuleBaseNameW(process, modules[i], name, MAX_PATH) && lstrcmpiW(name, module) == 0) {
      return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(modules[i]) +
                                   (address - reinterpret_cast<uint8_t*>(local)));
    }
  }
  return 0;
}

// Reserves every free range of process's address space that an allocation could still use (64 KiB
// aligned); returns the bytes taken.
uint64_t ReserveFreeAddressSpace(HANDLE process) {
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  const uintptr_t granularity = system.dwAllocationGranularity;
  uint64_t reserved = 0;
  auto address = reinterpret_cast<uintptr_t>(system.lpMinimumApplicationAddress);
  const auto end = reinterpret_cast<uintptr_t>(system.lpMaximumApplicationAddress);
  while (address < end) {
    MEMORY_BASIC_INFORMATION region;
    if (!VirtualQueryEx(process, reinterpret_cast<void*>(address), &region, sizeof region)) break;
    uintptr_t base = reinterpret_cast<uintptr_t>(region.BaseAddress);
    uintptr_t next = base + region.RegionSize;
    if (region.State == MEM_FREE) {
      uintptr_t start = (base + granularity - 1) & ~(granularity - 1);
      if (start < next && VirtualAllocEx(process, reinterpret_cast<void*>(start), next - start,
                                         MEM_RESERVE, PAGE_NOACCESS)) {
        reserved += next - start;
      }
    }
    if (next <= address) break;
    address = next;
  }
  return reserved;
}

class OutOfMemoryTest : public TE2ETest {};

TEST_F(OutOfMemoryTest, AnExceptionWithTheHeapExhaustedStillReachesTheErrorDialog) {
  TLayoutBuilder payload;
  payload.Metadata(std::string(4 << 20, 'r'), 0, "", "").Entry("a.txt", "never");
  Start(WriteSfx(payload.Build(StubBytes())));
  HWND chooser = Driver().WaitForFolderChooser(kTimeoutMs);
  ASSERT_TRUE(chooser) << "the folder chooser did not open";
  HANDLE process = Driver().ProcessHandle();

  TFillBlock block{};
  block.malloc = RemoteFunction(process, L"msvcrt.dll", "malloc");
  block.sleep = RemoteFunction(process, L"kernel32.dll", "Sleep");
  block.startSize = 16 << 20;
  ASSERT_TRUE(block.malloc && block.sleep) << "msvcrt or kernel32 not found in the stub";
  auto* remote = static_cast<uint8_t*>(
      VirtualAllocEx(process, nullptr, 4096, MEM_COMMIT, PAGE_EXECUTE_READWRITE));
  ASSERT_NE(remote, nullptr);
  uint8_t* remoteBlock = remote + 256;
  ASSERT_TRUE(WriteProcessMemory(process, remote, kFillCode, sizeof kFillCode, nullptr));
  ASSERT_TRUE(WriteProcessMemory(process, remoteBlock, &block, sizeof block, nullptr));
  // The thread and its stack first, while there is room for them; then the address space.
  HANDLE filler = CreateRemoteThread(process, nullptr, 64 << 10,
                                     reinterpret_cast<LPTHREAD_START_ROUTINE>(remote), remoteBlock,
                                     CREATE_SUSPENDED | STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  ASSERT_NE(filler, nullptr) << "error " << GetLastError();
  uint64_t reserved = ReserveFreeAddressSpace(process);
  ResumeThread(filler);
  CloseHandle(filler);
  ASSERT_TRUE(Driver().WaitUntil(
      [&] {
        ReadProcessMemory(process, remoteBlock, &block, sizeof block, nullptr);
        return block.done == 1;
      },
      kTimeoutMs))
      << "the stub's heap was not exhausted";
  EXPECT_GT(reserved, 0u);

  Driver().PressButton(chooser, IDOK);
  windriver::TDialogInfo dialog = ExpectDialog();
  ASSERT_TRUE(dialog.hwnd) << "reserved " << reserved << " bytes, the heap granted " << block.blocks
                           << " more blocks; exit code " << Driver().ExitCode().value_or(12345);
  EXPECT_EQ(dialog.content, ErrorDialogContent("Out of memory."));
  EXPECT_TRUE(dialog.hasIcon);
  ASSERT_TRUE(dialog.Button(1));
  const Lines log = Driver().LogLines();
  for (const std::string& line : log) EXPECT_NE(line, "已解压: a.txt");
  Driver().PressButton(dialog.hwnd, 1);
  ExpectStoppedWindow(log);
  CloseAndExpectExitZero();
}

}  // namespace
}  // namespace e2e

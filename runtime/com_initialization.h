// COM and OLE initialisation of the calling thread, owned like any other resource. A guard holds
// one initialisation that succeeded (S_OK, or S_FALSE when the thread had one already: both
// count and must be balanced) and undoes exactly that one when it is destroyed or reset. A call
// that failed (RPC_E_CHANGED_MODE on a thread of another apartment kind, or no ole32 at all)
// leaves the guard empty, so nothing is undone that was never done. Windows only;
// LoadSystemLibraries must have run.
#ifndef SFX_RUNTIME_COM_INITIALIZATION_H_
#define SFX_RUNTIME_COM_INITIALIZATION_H_

#include "runtime/system_api.h"
#include "runtime/unique_handle.h"

namespace runtime {

struct TCoUninitializePolicy {
  using TValue = bool;  // whether there is an initialisation to undo
  static TValue Invalid() noexcept { return false; }
  static void Close(TValue) noexcept {
    if (SystemApi().CoUninitialize) SystemApi().CoUninitialize();
  }
};
struct TOleUninitializePolicy {
  using TValue = bool;
  static TValue Invalid() noexcept { return false; }
  static void Close(TValue) noexcept {
    if (SystemApi().OleUninitialize) SystemApi().OleUninitialize();
  }
};

using TUniqueComInitialization = TUniqueAny<TCoUninitializePolicy>;
using TUniqueOleInitialization = TUniqueAny<TOleUninitializePolicy>;

// CoInitialize(nullptr): the thread joins a single-threaded apartment.
inline TUniqueComInitialization InitializeCom() {
  const TSystemApi& api = SystemApi();
  return TUniqueComInitialization(api.CoInitialize && SUCCEEDED(api.CoInitialize(nullptr)));
}

// OleInitialize(nullptr): COM as above, and OLE's clipboard, drag and drop and the like.
inline TUniqueOleInitialization InitializeOle() {
  const TSystemApi& api = SystemApi();
  return TUniqueOleInitialization(api.OleInitialize && SUCCEEDED(api.OleInitialize(nullptr)));
}

}  // namespace runtime

#endif  // SFX_RUNTIME_COM_INITIALIZATION_H_

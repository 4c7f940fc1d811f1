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

// The guard holds the call that undoes its initialisation (CoUninitialize or OleUninitialize),
// null when there is none.
struct TUninitializePolicy {
  using TValue = void(WINAPI*)();
  static TValue Invalid() noexcept { return nullptr; }
  static void Close(TValue uninitialize) noexcept { uninitialize(); }
};

using TUniqueComInitialization = TUniqueAny<TUninitializePolicy>;
using TUniqueOleInitialization = TUniqueAny<TUninitializePolicy>;

// CoInitialize(nullptr): the thread joins a single-threaded apartment.
inline TUniqueComInitialization InitializeCom() {
  const TSystemApi& api = SystemApi();
  bool initialized = api.CoInitialize && SUCCEEDED(api.CoInitialize(nullptr));
  return TUniqueComInitialization(initialized ? api.CoUninitialize : nullptr);
}

// OleInitialize(nullptr): COM as above, and OLE's clipboard, drag and drop and the like.
inline TUniqueOleInitialization InitializeOle() {
  const TSystemApi& api = SystemApi();
  bool initialized = api.OleInitialize && SUCCEEDED(api.OleInitialize(nullptr));
  return TUniqueOleInitialization(initialized ? api.OleUninitialize : nullptr);
}

}  // namespace runtime

#endif  // SFX_RUNTIME_COM_INITIALIZATION_H_

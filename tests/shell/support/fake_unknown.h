// A COM object for tests that counts its references and answers QueryInterface only for the
// interfaces it is told to have.
#ifndef SFX_TESTS_SHELL_SUPPORT_FAKE_UNKNOWN_H_
#define SFX_TESTS_SHELL_SUPPORT_FAKE_UNKNOWN_H_

#include <windows.h>

#include <unknwn.h>

namespace shelltest {

class TFakeUnknown : public IUnknown {
 public:
  // The references held from outside; starts at 1 for the creator's.
  LONG references = 1;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (IsEqualIID(iid, IID_IUnknown)) {
      *object = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
};

}  // namespace shelltest

#endif  // SFX_TESTS_SHELL_SUPPORT_FAKE_UNKNOWN_H_

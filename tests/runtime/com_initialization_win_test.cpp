// The COM and OLE guards on real threads: a guard gives back exactly the one initialisation it
// holds, and one whose call failed gives back nothing.
#include "runtime/com_initialization.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <objbase.h>

#include <functional>

namespace {

DWORD WINAPI RunWork(void* work) {
  (*static_cast<const std::function<void()>*>(work))();
  return 0;
}

// COM's state belongs to a thread: each test starts from a thread that has none.
void OnFreshThread(const std::function<void()>& body) {
  runtime::LoadSystemLibraries();
  HANDLE thread =
      CreateThread(nullptr, 0, &RunWork, const_cast<std::function<void()>*>(&body), 0, nullptr);
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

TEST(ComInitializationTest, EachSucceededInitialisationIsGivenBackOnce) {
  OnFreshThread([] {
    {
      runtime::TUniqueComInitialization first = runtime::InitializeCom();   // S_OK
      runtime::TUniqueComInitialization second = runtime::InitializeCom();  // S_FALSE counts too
      EXPECT_TRUE(first);
      EXPECT_TRUE(second);
      runtime::TUniqueOleInitialization ole = runtime::InitializeOle();
      EXPECT_TRUE(ole);
      first = std::move(second);  // gives back the first one's count now
    }
    // All given back: the thread is free to join the other kind of apartment.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    CoUninitialize();
  });
}

TEST(ComInitializationTest, AFailedInitialisationGivesNothingBack) {
  OnFreshThread([] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    {
      // A single-threaded apartment on a multithreaded thread: RPC_E_CHANGED_MODE.
      runtime::TUniqueComInitialization com = runtime::InitializeCom();
      runtime::TUniqueOleInitialization ole = runtime::InitializeOle();
      EXPECT_FALSE(com);
      EXPECT_FALSE(ole);
    }
    // The thread's own initialisation is still there: asking again only adds a count.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    CoUninitialize();
    CoUninitialize();
  });
}

}  // namespace

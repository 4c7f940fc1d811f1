#include "runtime/unique_handle.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> closed;

struct TFakePolicy {
  using TValue = int;
  static TValue Invalid() noexcept { return -1; }
  static void Close(TValue v) noexcept { closed.push_back(v); }
};
using TFake = runtime::TUniqueAny<TFakePolicy>;

TEST(UniqueHandleTest, MoveAssignmentOverALiveHandleClosesTheOldOneOnce) {
  closed.clear();
  {
    TFake a(1), b(2);
    a = std::move(b);
    EXPECT_EQ(closed, std::vector<int>{1});
    EXPECT_EQ(a.Get(), 2);
    EXPECT_FALSE(b.IsValid());
    TFake c(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(c.Get(), 2);
  }
  EXPECT_EQ(closed, (std::vector<int>{1, 2}));
}

TEST(UniqueHandleTest, ReleaseResetAndSelfMove) {
  closed.clear();
  TFake a(3);
  EXPECT_EQ(a.Release(), 3);
  a.Reset(4);
  a.Reset(5);
  auto& alias = a;
  a = std::move(alias);
  EXPECT_EQ(a.Get(), 5);
  a.Reset();
  EXPECT_EQ(closed, (std::vector<int>{4, 5}));
}

// A policy with data: the list its values are closed into.
struct TListPolicy {
  using TValue = int;
  std::vector<int>* into = nullptr;
  static TValue Invalid() noexcept { return -1; }
  void Close(TValue v) const noexcept { into->push_back(v); }
};
using TListed = runtime::TUniqueAny<TListPolicy>;

TEST(UniqueHandleTest, APolicyWithDataClosesEveryValueOfItsOwnerAndMovesWithIt) {
  std::vector<int> first, second;
  {
    TListed a(1, TListPolicy{&first});
    TListed b(2, TListPolicy{&second});
    a = std::move(b);
    EXPECT_EQ(first, std::vector<int>{1}) << "the value assigned over goes by its own policy";
    TListed c(std::move(a));
    c.Reset(3);
    EXPECT_EQ(second, std::vector<int>{2});
  }
  EXPECT_EQ(first, std::vector<int>{1});
  EXPECT_EQ(second, (std::vector<int>{2, 3}));
}

#ifdef _WIN32
TEST(UniqueHandleTest, RealHandleIsClosedByMoveAssignmentAndLastErrorKept) {
  runtime::TUniqueFileHandle a(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  runtime::TUniqueFileHandle b(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(a && b);
  HANDLE old = a.Get();
  SetLastError(1234);
  a = std::move(b);
  EXPECT_EQ(GetLastError(), 1234u);
  DWORD flags;
  EXPECT_FALSE(GetHandleInformation(old, &flags));
  EXPECT_TRUE(GetHandleInformation(a.Get(), &flags));
}

TEST(UniqueHandleTest, IconIsDestroyedWhenAssignedOver) {
  HICON shared = LoadIconW(nullptr, IDI_APPLICATION);
  runtime::TUniqueIcon a(CopyIcon(shared));
  runtime::TUniqueIcon b(CopyIcon(shared));
  ASSERT_TRUE(a && b);
  HICON old = a.Get();
  a = std::move(b);
  ICONINFO info{};
  EXPECT_FALSE(GetIconInfo(old, &info)) << "the icon assigned over is still alive";
  ASSERT_TRUE(GetIconInfo(a.Get(), &info));
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
}

TEST(UniqueHandleTest, WindowIsDestroyedWhenAssignedOverAndWhenItsOwnerGoes) {
  auto makeWindow = [] {
    return CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
  };
  HWND kept = nullptr;
  {
    runtime::TUniqueWindow a(makeWindow());
    runtime::TUniqueWindow b(makeWindow());
    ASSERT_TRUE(a && b);
    HWND old = a.Get();
    a = std::move(b);
    EXPECT_FALSE(IsWindow(old)) << "the window assigned over still exists";
    kept = a.Get();
    EXPECT_TRUE(IsWindow(kept));
  }
  EXPECT_FALSE(IsWindow(kept));
}
#endif

}  // namespace

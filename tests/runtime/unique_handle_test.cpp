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
#endif

}  // namespace

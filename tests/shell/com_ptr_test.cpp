#include "runtime/com_ptr.h"

#include <gtest/gtest.h>

#include <utility>

#include "tests/shell/support/fake_unknown.h"

namespace {

using runtime::TComPtr;
using shelltest::TFakeUnknown;

TEST(ComPtrTest, ReleasesOnDestructionAndReset) {
  TFakeUnknown object;
  {
    TComPtr<IUnknown> owner(&object);
    EXPECT_EQ(object.references, 1);
  }
  EXPECT_EQ(object.references, 0);

  object.references = 1;
  TComPtr<IUnknown> owner(&object);
  owner.Reset();
  EXPECT_EQ(object.references, 0);
  EXPECT_FALSE(owner);
}

TEST(ComPtrTest, MoveAssignmentOverALiveReferenceReleasesTheOldOne) {
  TFakeUnknown first;
  TFakeUnknown second;
  TComPtr<IUnknown> a(&first);
  TComPtr<IUnknown> b(&second);
  a = std::move(b);
  EXPECT_EQ(first.references, 0);
  EXPECT_EQ(second.references, 1);
  EXPECT_EQ(a.Get(), &second);
  EXPECT_FALSE(b);

  TComPtr<IUnknown> c(std::move(a));
  EXPECT_EQ(second.references, 1);
  c = std::move(c);
  EXPECT_EQ(second.references, 1);
  c.Reset();
  EXPECT_EQ(second.references, 0);
}

TEST(ComPtrTest, PutReleasesWhatItHeldBeforeTheCallFillsIt) {
  TFakeUnknown first;
  TFakeUnknown second;
  TComPtr<IUnknown> owner(&first);
  ASSERT_EQ(second.QueryInterface(IID_IUnknown, owner.PutVoid()), S_OK);
  EXPECT_EQ(first.references, 0);
  EXPECT_EQ(second.references, 2);
  EXPECT_EQ(owner.Get(), &second);
}

TEST(ComPtrTest, CopyTakesASecondReferenceAndDetachGivesOneUp) {
  TFakeUnknown object;
  TComPtr<IUnknown> owner(&object);
  {
    TComPtr<IUnknown> copy = owner.Copy();
    EXPECT_EQ(object.references, 2);
  }
  EXPECT_EQ(object.references, 1);
  IUnknown* raw = owner.Detach();
  EXPECT_EQ(raw, &object);
  EXPECT_EQ(object.references, 1);
}

}  // namespace

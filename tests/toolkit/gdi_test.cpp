// The toolkit's owners of GDI resources.
#include "toolkit/gdi.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace {

TEST(GdiTest, FontIsDeletedWhenAssignedOverAndWhenItsOwnerGoes) {
  LOGFONTW description{};
  description.lfHeight = -12;
  HFONT gone;
  {
    toolkit::TUniqueFont a(CreateFontIndirectW(&description));
    toolkit::TUniqueFont b(CreateFontIndirectW(&description));
    ASSERT_TRUE(a && b);
    // Taken before the move, because afterwards a.Get() returns b's former font.
    HFONT old = a.Get();
    a = std::move(b);
    EXPECT_EQ(GetObjectType(old), 0u) << "the font assigned over still exists";
    EXPECT_EQ(GetObjectType(a.Get()), static_cast<DWORD>(OBJ_FONT));
    gone = a.Get();
  }
  // GetObjectType gives 0 for a handle that is no longer valid, so the raw copy shows the owner's
  // destructor deleted the font.
  EXPECT_EQ(GetObjectType(gone), 0u);
}

}  // namespace

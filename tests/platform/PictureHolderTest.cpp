#include "Fixtures.h"
#include "PictureHolder.h"

#include <gtest/gtest.h>

namespace {

// What a copy kept up to date relies on: every change reported lands in the rows taken next,
// and a new picture counts as changed throughout.
TEST(PictureHolder, ChangedRowsCoverEveryChangeSinceTheLastTake)
{
    PictureHolder Image;
    Image.Assign(SolidPicture(8, 10, 0x102030));
    PictureHolder::TRows Rows = Image.TakeChangedRows();
    EXPECT_EQ(Rows.Top, 0);
    EXPECT_EQ(Rows.Bottom, 9);

    Rows = Image.TakeChangedRows();
    EXPECT_GT(Rows.Top, Rows.Bottom) << "nothing changed since";

    Image.Changed({1, 6, 3, 7});
    Image.Changed({0, 2, 1, 2});
    Rows = Image.TakeChangedRows();
    EXPECT_EQ(Rows.Top, 2);
    EXPECT_EQ(Rows.Bottom, 7);
}

} // namespace

// Steps kept as tiles: a step gives back the older picture and its opposite the newer, only
// the rows a change touched are looked at, and a damaged step read from disk changes nothing.
#include "Fixtures.h"
#include "StepTiles.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

// 150 x 100: three tiles across, two down. Older differs from Newer in the first tile and in
// the last one, which the picture's edge cuts short.
struct TwoSteps
{
    PictureHolder Older;
    PictureHolder Newer;
    TwoSteps()
    {
        const Bitmap24 Sky = SolidPicture(150, 100, 0x141414);
        Newer.Assign(Sky);
        Bitmap24 Changed = Sky;
        Changed.Row(5)[3 * 7] = 200;
        Changed.Row(99)[3 * 149 + 2] = 90;
        Older.Assign(std::move(Changed));
    }
};

QByteArray Replaced(QByteArray Bytes, qsizetype At, const QByteArray &With)
{
    return Bytes.replace(At, With.size(), With);
}

} // namespace

constexpr PictureHolder::TRows AllRows{0, 99};

TEST(StepTiles, GoBothWays)
{
    ScratchDir Dir;
    TwoSteps Steps;
    const auto Step = TStepTiles::Between(Steps.Older, Steps.Newer, AllRows);
    // Two tiles of 64 x 64 and 22 x 36 pixels, after the 24-byte header.
    EXPECT_EQ(Step->Bytes(), 24 + (8 + 64 * 64 * 3) + (8 + 22 * 36 * 3));
    PictureHolder Picture;
    Picture.Assign(Steps.Newer.Picture());
    const auto Back = Step->Opposite(Picture);
    Step->ApplyTo(Picture);
    EXPECT_EQ(Picture.Picture(), Steps.Older.Picture());
    Back->ApplyTo(Picture);
    EXPECT_EQ(Picture.Picture(), Steps.Newer.Picture());

    Step->Save(Dir.File("a.step"));
    TStepTiles::Read(Dir.File("a.step"), Picture)->ApplyTo(Picture);
    EXPECT_EQ(Picture.Picture(), Steps.Older.Picture());
}

// A change says which rows it touched: the tiles of other rows are not even compared.
TEST(StepTiles, LookOnlyAtTheRowsChanged)
{
    TwoSteps Steps;
    const struct
    {
        const char *Name;
        PictureHolder::TRows Rows;
        qint64 Bytes;
    } Cases[] = {
        {"none", {std::numeric_limits<int>::max(), -1}, 24},
        {"the first tile's row", {5, 5}, 24 + 8 + 64 * 64 * 3},
        {"the last row", {99, 99}, 24 + 8 + 22 * 36 * 3},
        {"past the picture", {90, 400}, 24 + 8 + 22 * 36 * 3},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(TStepTiles::Between(Steps.Older, Steps.Newer, C.Rows)->Bytes(), C.Bytes);
    }
}

// Pictures of two sizes cannot be compared tile by tile: the step is the older one whole.
TEST(StepTiles, AnotherSizeIsKeptWhole)
{
    TwoSteps Steps;
    PictureHolder Smaller;
    Smaller.Assign(SolidPicture(20, 10, 0x101010));
    const auto Step = TStepTiles::Between(Steps.Older, Smaller, AllRows);
    EXPECT_TRUE(Step->IsWhole());
    const auto Back = Step->Opposite(Smaller);
    Step->ApplyTo(Smaller);
    EXPECT_EQ(Smaller.Picture(), Steps.Older.Picture());
    Back->ApplyTo(Smaller);
    EXPECT_EQ(Smaller.Picture(), SolidPicture(20, 10, 0x101010));
}

TEST(StepTiles, DamagedStepIsRefusedAndChangesNothing)
{
    ScratchDir Dir;
    TwoSteps Steps;
    TStepTiles::Between(Steps.Older, Steps.Newer, AllRows)->Save(Dir.File("a.step"));
    const QByteArray Good = ReadFile(Dir.File("a.step"));
    const struct
    {
        const char *Name;
        QByteArray Bytes;
    } Cases[] = {
        {"empty", QByteArray()},
        {"another magic", Replaced(Good, 0, "QVSTEP02")},
        {"header cut", Good.left(20)},
        {"another width", Replaced(Good, 8, QByteArray::fromHex("00000097"))},
        {"full-depth samples said", Replaced(Good, 16, QByteArray::fromHex("00000001"))},
        {"a tile beyond the picture", Replaced(Good, 24, QByteArray::fromHex("00000003"))},
        {"a negative row", Replaced(Good, 28, QByteArray::fromHex("ffffffff"))},
        // The first tile lands whole before the second is found short: it must not.
        {"the last tile cut short", Good.left(Good.size() - 1)},
        {"a tile's place cut short", Good + QByteArray(4, '\0')},
    };
    for (const auto &C : Cases) {
        SCOPED_TRACE(C.Name);
        Dir.Write("bad.step", C.Bytes);
        EXPECT_EQ(RefusalOf([&] { TStepTiles::Read(Dir.File("bad.step"), Steps.Newer)->ApplyTo(Steps.Newer); }),
                  "Étape d'historique illisible : " + Dir.File("bad.step"));
        EXPECT_EQ(Steps.Newer.Picture(), SolidPicture(150, 100, 0x141414));
    }
}

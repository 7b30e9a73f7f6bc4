// Older steps kept as tiles: a patch gives back the older picture, and a damaged one changes
// nothing.
#include "Fixtures.h"
#include "StepPatch.h"

#include <gtest/gtest.h>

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

TEST(StepPatch, GivesBackTheOlderPicture)
{
    ScratchDir Dir;
    TwoSteps Steps;
    ASSERT_TRUE(WriteStepPatch(Steps.Older, Steps.Newer, Dir.File("a.step")));
    // Two tiles of 64 x 64 and 22 x 36 pixels, after the 24-byte header.
    EXPECT_EQ(ReadFile(Dir.File("a.step")).size(), 24 + (8 + 64 * 64 * 3) + (8 + 22 * 36 * 3));
    ApplyStepPatch(Dir.File("a.step"), Steps.Newer);
    EXPECT_EQ(Steps.Newer.Picture(), Steps.Older.Picture());
}

TEST(StepPatch, DamagedPatchIsRefusedAndChangesNothing)
{
    ScratchDir Dir;
    TwoSteps Steps;
    ASSERT_TRUE(WriteStepPatch(Steps.Older, Steps.Newer, Dir.File("a.step")));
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
        EXPECT_EQ(RefusalOf([&] { ApplyStepPatch(Dir.File("bad.step"), Steps.Newer); }),
                  "Étape d'historique illisible : " + Dir.File("bad.step"));
        EXPECT_EQ(Steps.Newer.Picture(), SolidPicture(150, 100, 0x141414));
    }
}

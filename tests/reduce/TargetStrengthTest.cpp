/*
 * Runs small one-row star pictures through ReduceStars and compares the whole result with a
 * picture built from the expected row. The cases vary target and strength, which fixes both the
 * pixels rebuilt and the share of the rebuilt value. GreyPicture makes input and expectation
 * alike, and the frame values are read from the input.
 */
#include "ReduceFixtures.h"

#include "ReduceStars.h"

#include <gtest/gtest.h>

namespace {

// A grey picture 7 x 3 whose frame values are its grey levels: rows 0 and 2 are sky, row 1
// holds the star. The rectangle (1, 0)-(5, 2) at fraction 0.1 (sample index 1 of 15) visits
// row 1 only, twice, and the picture is too small for any smoothing: the row shows the fill
// and the blend alone.
struct OptionsCase
{
    const char *Name;
    int Sky;
    // Levels of row 1; GreyPicture reads indexes 0 to 6, so it needs seven.
    std::vector<int> Row;
    TReduceOptions Options;
    std::vector<int> Expected;
};

// Old level O, rebuilt level R and strength S give O + (R - O) * S / 100, rounded to nearest: 200
// towards 20 at strength 1 is 198.2, so 198. A neighbour that takes light moves a third of the way
// to the star: 20 + 180 / 3 = 80, and 200 - 170 / 3 = 143.3, so 143.
const OptionsCase OptionsCases[] = {
    {"bright star, dark target: its neighbours take some of its light", 20, {20, 20, 20, 200, 20, 20, 20},
     {TTarget::Dark, 100}, {20, 20, 80, 200, 80, 20, 20}},
    {"bright star, bright target: taken out", 20, {20, 20, 20, 200, 20, 20, 20},
     {TTarget::Bright, 100}, {20, 20, 20, 20, 20, 20, 20}},
    {"bright star, bright target at 50: halfway", 20, {20, 20, 20, 200, 20, 20, 20},
     {TTarget::Bright, 50}, {20, 20, 20, 110, 20, 20, 20}},
    {"bright star, bright target at 1: barely", 20, {20, 20, 20, 200, 20, 20, 20},
     {TTarget::Bright, 1}, {20, 20, 20, 198, 20, 20, 20}},
    {"bright star, dark target at 50", 20, {20, 20, 20, 200, 20, 20, 20},
     {TTarget::Dark, 50}, {20, 20, 50, 200, 50, 20, 20}},
    {"a half at the blend goes down to even: 110.5", 21, {21, 21, 21, 200, 21, 21, 21},
     {TTarget::Bright, 50}, {21, 21, 21, 110, 21, 21, 21}},
    {"a half at the blend goes up to even: 155.5", 22, {22, 22, 22, 200, 22, 22, 22},
     {TTarget::Bright, 25}, {22, 22, 22, 156, 22, 22, 22}},
    {"dark star on a light sky, dark target: taken out", 200, {200, 200, 200, 30, 200, 200, 200},
     {TTarget::Dark, 100}, {200, 200, 200, 200, 200, 200, 200}},
    {"dark star on a light sky, bright target: its neighbours take some of its dark", 200,
     {200, 200, 200, 30, 200, 200, 200}, {TTarget::Bright, 100}, {200, 200, 143, 30, 143, 200, 200}},
    {"bright target: a tie at the threshold goes, equal neighbours take two", 20, {20, 20, 150, 150, 150, 20, 20},
     {TTarget::Bright, 100}, {20, 20, 20, 20, 20, 20, 20}},
    {"dark target: a tie at the threshold goes, equal neighbours take two", 200, {200, 200, 40, 40, 40, 200, 200},
     {TTarget::Dark, 100}, {200, 200, 200, 200, 200, 200, 200}},
    {"bright target: a brighter inner neighbour means two", 20, {20, 20, 120, 200, 120, 20, 20},
     {TTarget::Bright, 100}, {20, 20, 20, 20, 20, 20, 20}},
};

Bitmap24 GreyPicture(int Sky, const std::vector<int> &Row)
{
    // The factor repeats the level in all three bytes, 20 giving 0x141414; above 255 it would
    // carry over.
    std::vector<unsigned> Colours(21, unsigned(Sky) * 0x010101u);
    for (int X = 0; X < 7; ++X)
        Colours[std::size_t(7 + X)] = unsigned(Row[std::size_t(X)]) * 0x010101u;
    return MakePicture(7, 3, Colours);
}

TEST(TargetAndStrength, RebuildTheChosenPixelsAndBlendWithTheRectangleAsItWas)
{
    for (const OptionsCase &C : OptionsCases) {
        SCOPED_TRACE(C.Name);
        const Bitmap24 Picture = GreyPicture(C.Sky, C.Row);
        // Row by row; the low byte is the grey level since all three are equal.
        std::vector<Extended> Values;
        for (int Y = 0; Y < 3; ++Y)
            for (int X = 0; X < 7; ++X)
                Values.push_back(ColourAt(Picture, X, Y) & 0xFF);
        LoadedFrame Loaded;
        LoadValues(Loaded, Picture, Values);

        ReduceStars(Loaded.Frame, Loaded.Image, 1, 0, 5, 2, 0.1L, C.Options);

        // The sky rows are compared too, so a change outside row 1 fails.
        const Bitmap24 Expected = GreyPicture(C.Sky, C.Expected);
        EXPECT_EQ(Loaded.Image.Picture(), Expected) << FirstDifference(Expected, Loaded.Image.Picture());
    }
}

} // namespace

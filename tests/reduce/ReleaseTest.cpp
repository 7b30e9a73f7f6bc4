/*
 * Checks how a press and a release of the pointer become the rectangle to treat, and which input
 * is refused. Each case lights a few pixels on a frame of zeros, calls ReleaseBox and compares the
 * box. A drag keeps its own corners, put in order and cut to the picture, while a click is moved
 * to a bright pixel nearby.
 */
#include "ReduceFixtures.h"

#include "Errors.h"
#include "Release.h"

#include <gtest/gtest.h>
#include <limits>

namespace {

// The lowest int is written as -Huge - 1 below, because negating it from a positive literal would
// overflow.
constexpr int Huge = std::numeric_limits<int>::max();

struct Bright
{
    int X;
    int Y;
    Extended Value;
};

// On a dark 100 x 80 frame (LastX 99, LastY 79) with a few bright pixels.
struct ReleaseCase
{
    const char *Name;
    int PressX;
    int PressY;
    int ReleaseX;
    int ReleaseY;
    int Radius;
    std::vector<Bright> Brights;
    TRect Expected;
};

// A click searches Radius pixels around the release point, then puts a box of the same radius on
// the brightest one: (44, 27) with radius 8 gives columns 36 to 52 and rows 19 to 35. Where all
// values tie, the centre of the cut search box wins: at (99, 79) that box starts at (91, 71), its
// centre is (95, 75), and the result starts at (87, 67).
const ReleaseCase ReleaseCases[] = {
    {"a drag backwards is put in order", 50, 40, 20, 10, 8, {}, {20, 10, 50, 40}},
    {"released left of and above the picture", 30, 20, -7, -3, 8, {}, {0, 0, 30, 20}},
    {"released past the right and bottom", 30, 20, 500, 300, 8, {}, {30, 20, 99, 79}},
    {"released at the far ends of the integers", 5, 5, Huge, -Huge - 1, 8, {}, {5, 0, 99, 5}},
    {"a 2 x 2 drag is a rectangle, not a click", 10, 10, 11, 11, 8, {{14, 14, 255}}, {10, 10, 11, 11}},
    {"a click moves onto the brightest pixel", 40, 30, 40, 30, 8, {{44, 27, 200}}, {36, 19, 52, 35}},
    {"a brighter pixel beyond the search box is not seen", 40, 30, 40, 30, 8,
     {{44, 27, 200}, {49, 30, 255}}, {36, 19, 52, 35}},
    {"a tie goes to the centre of the cut search box, not the click", 2, 3, 2, 3, 8,
     {{2, 3, 200}, {7, 7, 200}}, {0, 0, 15, 15}},
    {"a click on the last pixel: both boxes cut", 99, 79, 99, 79, 8, {}, {87, 67, 99, 79}},
    {"a click on the first pixel", 0, 0, 0, 0, 8, {{0, 0, 9}}, {0, 0, 8, 8}},
    {"a horizontal drag is a click along its length", 10, 20, 30, 20, 8,
     {{35, 14, 200}, {39, 20, 255}}, {27, 6, 43, 22}},
    {"a vertical drag is a click along its length", 50, 10, 50, 60, 3, {{52, 62, 200}}, {49, 59, 55, 65}},
    {"a drag cut to one row is a click", 10, 0, 30, -20, 2, {{31, 2, 200}}, {29, 0, 33, 4}},
    {"radius 1: at most 3 x 3", 50, 50, 50, 50, 1, {{51, 49, 200}}, {50, 48, 52, 50}},
    {"radius 15: at most 31 x 31", 50, 50, 50, 50, 15, {{50, 50, 200}}, {35, 35, 65, 65}},
};

TEST(Release, DragOrClickGivesTheTreatedRectangle)
{
    for (const ReleaseCase &C : ReleaseCases) {
        SCOPED_TRACE(C.Name);
        std::vector<Extended> Values(100 * 80, 0);
        for (const Bright &B : C.Brights)
            Values[std::size_t(B.Y) * 100 + B.X] = B.Value;
        LoadedFrame Loaded;
        LoadValues(Loaded, SolidPicture(100, 80, 0), Values);

        EXPECT_EQ(ReleaseBox(Loaded.Frame, C.PressX, C.PressY, C.ReleaseX, C.ReleaseY, C.Radius), C.Expected);
    }
}

// The unnamed namespace keeps this type apart from the one of the same name in
// ReduceStarsTest.cpp.
struct RefusalCase
{
    const char *Name;
    int PressX;
    int PressY;
    int Radius;
    const char *Named;
};

const RefusalCase RefusalCases[] = {
    {"radius 0", 5, 5, 0, "Rayon (Radius) inférieur à 1 : 0"},
    {"press left of the picture", -1, 5, 8, "PressX = -1 hors de 0 à 9"},
    {"press right of the picture", 10, 5, 8, "PressX = 10 hors de 0 à 9"},
    {"press below the picture", 5, 10, 8, "PressY = 10 hors de 0 à 9"},
};

TEST(Release, RefusesWhatNoPointerGives)
{
    LoadedFrame Loaded;
    LoadUniform(Loaded, SolidPicture(10, 10, 0), 0);
    for (const RefusalCase &C : RefusalCases) {
        SCOPED_TRACE(C.Name);
        // The release point stays inside the picture, so only the press or the radius can cause
        // the refusal.
        const QString Message = RefusalOf([&] { ReleaseBox(Loaded.Frame, C.PressX, C.PressY, 5, 5, C.Radius); });
        EXPECT_TRUE(Message.contains(QString::fromUtf8(C.Named))) << Message.toStdString();
    }
    EXPECT_THROW(ReleaseBox(OTrame(), 0, 0, 0, 0, 8), QuivanError);
}

} // namespace

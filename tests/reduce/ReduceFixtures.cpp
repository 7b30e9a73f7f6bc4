/*
 * Gives tests a frame whose values are set independently of its picture, then ways to see what an
 * operation did: per-pixel marks, logged change areas and saved files compared byte for byte.
 */
#include "ReduceFixtures.h"

#include "PictureFile.h"
#include "WorkFileTwin.h"

#include <algorithm>
#include <gtest/gtest.h>

void LoadValues(LoadedFrame &Loaded, const Bitmap24 &Picture, const std::vector<Extended> &Values)
{
    const int Width = Picture.Width();
    // Row-major lookup: at width 3, (1, 2) reads Values[7]; at() throws if the list is too short.
    const auto Value = [&](int X, int Y) { return Values.at(std::size_t(Y) * Width + X); };
    // The maximum is dereferenced, so Values must not be empty.
    Loaded.Frame.Assign(FrameValues(Width, Picture.Height(), Value), *std::max_element(Values.begin(), Values.end()),
                        Bitmap24(Picture), Loaded.Image);
}

void LoadUniform(LoadedFrame &Loaded, const Bitmap24 &Picture, Extended Value)
{
    LoadValues(Loaded, Picture, std::vector<Extended>(std::size_t(Picture.Width()) * Picture.Height(), Value));
}

std::string ChangedInRow(const Bitmap24 &Before, const Bitmap24 &After, int Y, int X1, int X2)
{
    std::string Marks;
    // Both ends count: columns 0 to 3 give four marks.
    for (int X = X1; X <= X2; ++X)
        Marks += ColourAt(Before, X, Y) == ColourAt(After, X, Y) ? '.' : 'X';
    return Marks;
}

ChangeLog::ChangeLog(PictureHolder &Image)
{
    // The listener captures this object's address, so a copy or move would not receive the
    // reports; the log must be alive whenever the holder reports a change.
    Image.SetChangeListener([this](const TRect &Area) { Areas.push_back(Area); });
}

std::ostream &operator<<(std::ostream &Out, const TRect &Box)
{
    return Out << '(' << Box.X1 << ", " << Box.Y1 << ")-(" << Box.X2 << ", " << Box.Y2 << ')';
}

void ExpectTakenBackSavesAlike(const PictureHolder &Shown, const ScratchDir &Dir, const QString &WorkName,
                               const std::vector<QString> &Extensions)
{
    LoadedFrame TakenBack;
    TakenBack.Frame.LoadFromFile(Dir.File(WorkName), TakenBack.Image);
    // A failure here leaves only this helper; the calling test carries on.
    ASSERT_EQ(TakeTwin(TakenBack.Image, Dir.File(WorkName)), TTwinOutcome::Taken);
    for (const QString &Extension : Extensions) {
        SCOPED_TRACE(Extension.toStdString());
        WritePictureFile(Shown, Dir.File("a." + Extension));
        WritePictureFile(TakenBack.Image, Dir.File("b." + Extension));
        EXPECT_EQ(ReadFile(Dir.File("a." + Extension)), ReadFile(Dir.File("b." + Extension)));
    }
}

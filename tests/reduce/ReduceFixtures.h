#pragma once

#include "Fixtures.h"
#include "TRect.h"

#include <ostream>
#include <string>
#include <vector>

// A frame whose values are chosen apart from its picture's colours, so that a test can steer
// the decisions (from the values) and watch the results (in the colours) separately.
// Values are given row by row from the top, like MakePicture's colours.
void LoadValues(LoadedFrame &Loaded, const Bitmap24 &Picture, const std::vector<Extended> &Values);
void LoadUniform(LoadedFrame &Loaded, const Bitmap24 &Picture, Extended Value);

// Which pixels of row Y differ between two pictures, from column X1 to X2: 'X' changed, '.' kept.
std::string ChangedInRow(const Bitmap24 &Before, const Bitmap24 &After, int Y, int X1, int X2);

// Records the areas a holder reports as changed.
struct ChangeLog
{
    explicit ChangeLog(PictureHolder &Image);
    ChangeLog(const ChangeLog &) = delete;
    ChangeLog &operator=(const ChangeLog &) = delete;
    std::vector<TRect> Areas;
};

std::ostream &operator<<(std::ostream &Out, const TRect &Box);

// Reads back the working file WorkName in Dir (written from Shown) with its twin, and expects
// the picture taken back to save as Shown does in each of the formats named by Extensions.
void ExpectTakenBackSavesAlike(const PictureHolder &Shown, const ScratchDir &Dir, const QString &WorkName,
                               const std::vector<QString> &Extensions);

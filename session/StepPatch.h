#pragma once

#include "PictureHolder.h"

#include <QString>

// An older step of the history kept on disk as the tiles in which its picture differs from the
// picture of its neighbour towards the present: a click costs a few kilobytes, not a frame.

// Writes to Path the tiles of Older (picture and full-depth samples) that differ from Newer.
// False, with nothing written, when the two cannot be compared tile by tile (another size,
// another full-depth layout or header): the step is then kept whole.
bool WriteStepPatch(const PictureHolder &Older, const PictureHolder &Newer, const QString &Path);

// Gives Image, the neighbour's picture, the tiles of the step at Path. A patch that does not
// fit Image is refused with a QuivanError and Image is left as it was.
void ApplyStepPatch(const QString &Path, PictureHolder &Image);

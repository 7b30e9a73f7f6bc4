#pragma once

#include "PictureHolder.h"

#include <QByteArray>
#include <QString>
#include <memory>

// A step of the history: the 64 x 64 tiles in which two neighbouring pictures differ (picture
// and full-depth samples), as one of the two holds them, so that a click costs kilobytes, not
// a frame. Never changed once made: going through a step makes its opposite from the picture
// it leaves. Two pictures that cannot be compared tile by tile (another size, another
// full-depth layout or header, as a file reloaded after another program changed it) make a
// step that holds the whole picture.
class TStepTiles
{
public:
    // What Older holds where it differs from Newer, looked for only in the rows Rows (those
    // a change touched: nothing changed elsewhere).
    static std::shared_ptr<const TStepTiles> Between(const PictureHolder &Older, const PictureHolder &Newer,
                                                     PictureHolder::TRows Rows);
    // A step kept on disk (see Save), for Image, the picture it applies to. A file that does
    // not fit Image is refused with a QuivanError ("Étape d'historique illisible").
    static std::shared_ptr<const TStepTiles> Read(const QString &Path, const PictureHolder &Image);

    // What Image holds at this step's places: once this step is applied, the way back.
    std::shared_ptr<const TStepTiles> Opposite(const PictureHolder &Image) const;
    void ApplyTo(PictureHolder &Image) const;
    // Memory held.
    qint64 Bytes() const;
    // A whole picture stays in memory: it comes only from a reload, rarely, and one at a time.
    bool IsWhole() const { return FWhole != nullptr; }
    // Tiles only. Written whole or not at all; CannotCreateFile otherwise.
    void Save(const QString &Path) const;

private:
    QByteArray FPatch;
    std::shared_ptr<const PictureHolder> FWhole;
};

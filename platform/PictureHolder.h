#pragma once

#include "Bitmap24.h"
#include "DeepLayer.h"
#include "TRect.h"

#include <functional>
#include <limits>
#include <memory>

// Holds the picture shown on screen, and for a deeper source its full-depth samples. It keeps
// its own copy of whatever it is given; edits in place go through Edit() (and EditDeep()) and
// end with Changed(), so that a viewer repaints only that area. For a run that only treats and
// writes samples it may hold the samples alone, with no picture shown; its size is theirs.
class PictureHolder
{
public:
    using ChangeListener = std::function<void(const TRect &Area)>;

    // A picture shown; not so for samples held alone.
    bool HasPicture() const { return !FPicture.IsEmpty(); }
    const Bitmap24 &Picture() const { return FPicture; }
    int Width() const { return HasPicture() || !FDeep ? FPicture.Width() : FDeep->Width; }
    int Height() const { return HasPicture() || !FDeep ? FPicture.Height() : FDeep->Height; }
    // None for a picture of 8 bits a channel.
    const TDeepLayer *Deep() const { return FDeep.get(); }
    // A copy of the full-depth layer for another holder; none when there is none.
    std::unique_ptr<TDeepLayer> CopyOfDeep() const { return FDeep ? std::make_unique<TDeepLayer>(*FDeep) : nullptr; }

    // An 8-bit picture: any full-depth layer goes.
    void Assign(const Bitmap24 &Source);
    // For a giver that keeps nothing of its own: the same as a copy, without paying for one.
    void Assign(Bitmap24 &&Source);
    // A picture with its full-depth layer, of the same size.
    void Assign(Bitmap24 &&Source, std::unique_ptr<TDeepLayer> Deep);
    // Copies of Other's picture and full-depth layer.
    void AssignCopyOf(const PictureHolder &Other) { Assign(Bitmap24(Other.Picture()), Other.CopyOfDeep()); }
    // Gives the picture shown a full-depth layer, or takes it away (null).
    void SetDeep(std::unique_ptr<TDeepLayer> Deep) { FDeep = std::move(Deep); }

    Bitmap24 &Edit() { return FPicture; }
    TDeepLayer *EditDeep() { return FDeep.get(); }
    void Changed(const TRect &Area) const;
    // The rows changed since the last call, as one range from Top to Bottom (Top > Bottom when
    // none), for whoever keeps a copy of the picture up to date.
    struct TRows
    {
        int Top;
        int Bottom;
    };
    TRows TakeChangedRows();

    void SetChangeListener(ChangeListener Listener) { FListener = std::move(Listener); }

private:
    void ChangedWhole() const;

    Bitmap24 FPicture;
    std::unique_ptr<TDeepLayer> FDeep;
    ChangeListener FListener;
    // Recorded by Changed(), which a viewer's repaint calls on a picture it only reads.
    mutable TRows FChangedRows{std::numeric_limits<int>::max(), -1};
};

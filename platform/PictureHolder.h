#pragma once

#include "Bitmap24.h"
#include "TRect.h"

#include <functional>

// Holds the picture shown on screen. It keeps its own copy of whatever it is given; edits in
// place go through Edit() and end with Changed(), so that a viewer repaints only that area.
class PictureHolder
{
public:
    using ChangeListener = std::function<void(const TRect &Area)>;

    bool HasPicture() const { return !FPicture.IsEmpty(); }
    const Bitmap24 &Picture() const { return FPicture; }
    int Width() const { return FPicture.Width(); }
    int Height() const { return FPicture.Height(); }

    void Assign(const Bitmap24 &Source);
    // For a giver that keeps nothing of its own: the same as a copy, without paying for one.
    void Assign(Bitmap24 &&Source);

    Bitmap24 &Edit() { return FPicture; }
    void Changed(const TRect &Area) const;

    void SetChangeListener(ChangeListener Listener) { FListener = std::move(Listener); }

private:
    void ChangedWhole() const;

    Bitmap24 FPicture;
    ChangeListener FListener;
};

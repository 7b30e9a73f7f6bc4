#include "ReduceFixtures.h"

#include <algorithm>

void LoadValues(LoadedFrame &Loaded, const Bitmap24 &Picture, const std::vector<Extended> &Values)
{
    const int Width = Picture.Width();
    const int Height = Picture.Height();
    TFrameData Data(Width, Height);
    Extended Largest = 0;
    for (int Y = 0; Y < Height; ++Y)
        for (int X = 0; X < Width; ++X) {
            Data[X][Y] = Values.at(std::size_t(Y) * Width + X);
            Largest = std::max(Largest, Data[X][Y]);
        }
    OTrame &Frame = Loaded.Frame;
    Frame.LastX = Width - 1;
    Frame.LastY = Height - 1;
    Frame.Data = std::move(Data);
    Frame.MaxValue = Largest;
    Loaded.Image.Assign(Picture);
}

void LoadUniform(LoadedFrame &Loaded, const Bitmap24 &Picture, Extended Value)
{
    LoadValues(Loaded, Picture, std::vector<Extended>(std::size_t(Picture.Width()) * Picture.Height(), Value));
}

std::string ChangedInRow(const Bitmap24 &Before, const Bitmap24 &After, int Y, int X1, int X2)
{
    std::string Marks;
    for (int X = X1; X <= X2; ++X)
        Marks += ColourAt(Before, X, Y) == ColourAt(After, X, Y) ? '.' : 'X';
    return Marks;
}

ChangeLog::ChangeLog(PictureHolder &Image)
{
    Image.SetChangeListener([this](const TRect &Area) { Areas.push_back(Area); });
}

std::ostream &operator<<(std::ostream &Out, const TRect &Box)
{
    return Out << '(' << Box.X1 << ", " << Box.Y1 << ")-(" << Box.X2 << ", " << Box.Y2 << ')';
}

#pragma once

// Skies people shoot, with their truth, drawn with nothing the star finder assumes: each star a
// Moffat of its own exponent (2 to 4) integrated over its pixels, the bright ones with a wide
// halo and four diffraction spikes and clipped cores; turbulent cloud, thin filaments, sharp
// fronts and a dark lane; a crowded cluster; coloured stars on a red nebula, some of them
// blue-white and saturated in every channel; the nebula
// stretched as people stretch it and kept at 16 or at 8 bits. A sky of 1000 ADU whose noise
// there is 10, growing with the light as photon noise does. Everything comes from a hashed
// noise by sums, products, square roots and series of our own: the same bytes on every machine.

#include "PictureHolder.h"

#include <functional>
#include <vector>

enum class TSkyKind { Plain, Nebula, Fronts, Crowded, Bright, Colour, Stretched16, Stretched8, SaturatedColour };

// Where a star stands: what makes it hard to find.
enum class TSkyPlace { Sky, Nebula, Front, Crowd, Bright };

struct TSkyStar
{
    // The picture's own coordinates: X the column, Y the row from the top, 0 at the first
    // pixel's centre.
    double X = 0, Y = 0;
    // The profile's peak above its sky (of the mean of the channels for a colour field), in
    // units of one sample's noise where it stands: the sky's, grown by the photon noise of the
    // nebula, glow or halo under it. A stretched field's stars keep the heights they had before.
    double Height = 0;
    TSkyPlace Where = TSkyPlace::Sky;
};

struct TSkyField
{
    TSkyKind Kind = TSkyKind::Plain;
    int Side = 512;
    int Channels = 1;
    std::vector<TSkyStar> Stars;
    // Rows from the top, Channels planes, in the picture's own units (bytes for the 8-bit
    // field, 0 to 65535 for the others): the sky without its stars and without noise, then
    // what the camera recorded (and the stretch made of it).
    std::vector<double> Starless;
    std::vector<double> Observed;
    // The noise of each sample without its stars, in the same units: the sky's photon noise and
    // that of what stands on it, carried through the stretch, and for the 8-bit field with the
    // rounding's own.
    std::vector<double> Noise;
    // Each bright star's halo and spikes without noise, a plane each, in the order the bright
    // stars close Stars: where its light reaches.
    std::vector<std::vector<double>> Halos;
    // 16-bit samples (FITS-like: samples as physical values), or for the 8-bit field a
    // picture of bytes alone.
    PictureHolder Picture() const;
};

const char *NameOf(TSkyKind Kind);
const char *NameOf(TSkyPlace Where);

TSkyField MakeSkyField(TSkyKind Kind, int Side = 512, unsigned Seed = 2027);

// A star of a scene: its place (the picture's own coordinates), its peak above the sky in
// units of the sky's noise, its width and its own exponent.
struct TSceneStar
{
    double X = 0, Y = 0;
    double Height = 20;
    double Fwhm = 3;
    double Beta = 2.5;
};

// A small grey field made to show one thing: a sky of 1000 ADU and what Background adds at each
// pixel (none when empty), the stars drawn on it as the fields' are, and the same photon noise.
// Its Stars hold the heights as drawn, in the sky's noise units.
TSkyField MakeScene(int Side, const std::vector<TSceneStar> &Stars,
                    const std::function<double(int X, int Y)> &Background = {}, unsigned Seed = 1);

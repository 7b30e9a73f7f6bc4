#pragma once

// Whole stars on the picture as it stands: the sky and its noise measured cell by cell, every
// star standing above the noise found, fitted with a profile and catalogued, and a share of
// each star's light taken out. Values are the picture's full-depth samples (physical values),
// or its bytes for a picture of 8 bits a channel; a colour picture is searched on the mean of
// its channels and each channel is then treated with its own amplitude. Nothing here depends
// on the processor: plain double arithmetic, no library function but the square root.

#include "PictureHolder.h"
#include "Spikes.h"
#include "Star.h"
#include "TRect.h"

#include <memory>
#include <vector>

class TSky;

struct TStarCatalogue
{
    int Width = 0;
    int Height = 0;
    std::vector<TStar> Stars;
    // The sky and its noise the stars were found on, for the treatment's sky under each star,
    // and each channel's saturation level: a treatment of the same picture need not look again.
    std::shared_ptr<const TSky> Sky;
    double Saturation[3] = {0, 0, 0};
    // The detection threshold they were found with, in noise units.
    double Detect = 5;
    // The bright stars' spikes, in the stars' order.
    std::vector<TSpike> Spikes;
};

// Every source standing more than Detect noise units above the local sky.
TStarCatalogue FindStars(const PictureHolder &Picture, double Detect = 5);

// The stars of a catalogue a command chooses: every star (Auto), those whose centres lie in a
// rectangle (a drag), or the one nearest a point within Radius (a click). Sources that are no
// star are never chosen.
std::vector<int> EveryStar(const TStarCatalogue &Catalogue);
std::vector<int> StarsInBox(const TStarCatalogue &Catalogue, const TRect &Box);
std::vector<int> NearestStar(const TStarCatalogue &Catalogue, double X, double Y, double Radius);

struct TStarsDone
{
    int Stars = 0;
    // The share of the chosen stars' light taken out, 0 to 1.
    double LightTaken = 0;
    // The area whose samples changed; empty (X1 > X2) when none did.
    TRect Changed{0, 0, -1, -1};
};

// Takes Strength % (1 to 100) of each chosen star's light out of the picture and its samples:
// at 100 the star is gone and its sky and noise are left; below, a narrower star of the same
// peak stays at the same place. Outside the stars' footprints nothing changes, bit for bit.
// A deep picture's bytes are its samples' physical values x 255 / DisplayMax, rounded.
TStarsDone ReduceWholeStars(PictureHolder &Picture, const TStarCatalogue &Catalogue, const std::vector<int> &Chosen,
                            int Strength, double DisplayMax);

// Each chosen star as the treatment takes it, measured on the picture before any change: its
// footprint, the sky it stands on, a saturated star's halo ring by ring. The same at every
// strength: a treatment made again at another strength measures none of it again.
struct TStarsTaken;
std::shared_ptr<const TStarsTaken> TakeStars(const PictureHolder &Picture, const TStarCatalogue &Catalogue,
                                             const std::vector<int> &Chosen);
// ReduceWholeStars on the stars as Measured holds them, on the same picture as it was then.
TStarsDone ReduceWholeStars(PictureHolder &Picture, const TStarCatalogue &Catalogue, const std::vector<int> &Chosen,
                            int Strength, double DisplayMax, const TStarsTaken &Measured);

// Each star's footprint as the treatment weighs it, 0 to 1, one value a pixel, rows from the
// top.
std::vector<float> StarMask(const TStarCatalogue &Catalogue);

// Writes the catalogue to Path, by its extension: ".csv", a header line
// x,y,flux,fwhm,peak,saturated,sky,roundness,star and a line a source; ".reg", a region file of
// circles in image coordinates. Coordinates as FITS viewers give them: x along the width, the
// first pixel's centre at 1,1, and rows counted from the bottom when RowsFromBottom (a FITS
// file stores its bottom row first), from the top otherwise. Any other extension:
// UnknownExtension; a file that cannot be written: CannotCreateFile, nothing left behind.
void WriteCatalogue(const TStarCatalogue &Catalogue, const QString &Path, bool RowsFromBottom);

// The star mask as a picture: 16-bit grey samples 0 to 65535 beside a grey 24-bit picture, for
// any writer of pictures.
PictureHolder MaskPicture(const TStarCatalogue &Catalogue);

// The most each stage holds beside the picture, in bytes, for a frame of Width x Height and
// Channels channels (3 for a picture of bytes), with Workers workers: what a batch sizes itself
// by. The search's own work, given back once the stars are found; the candidates, fits and
// catalogue, kept through what follows; the treatment's bands, a worker each; the mask, its
// footprints, picture and samples at once.
qint64 StarSearchBytes(qint64 Width, unsigned Workers);
qint64 StarCatalogueBytes(qint64 Width, qint64 Height);
qint64 StarTreatmentBytes(qint64 Width, int Channels, unsigned Workers);
qint64 StarMaskBytes(qint64 Width, qint64 Height);

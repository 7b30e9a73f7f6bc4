#pragma once

// The stars layer: what steps took out of a picture, kept apart so that it can be put back,
// whole or in part, onto that picture or onto one made from it elsewhere.
//
// A FITS picture is linear: its layer is the difference, the original's physical values less
// the picture's, as FITS reals (negatives and all), and it goes back by addition. Any other
// picture (8 or 16 bits a channel) is most often stretched already: its layer is the screen
// form, S = 1 - (1 - original) / (1 - starless) in units of full scale, which stays within
// 0..full scale, and it goes back by a screen, 1 - (1 - picture)(1 - k S). Either way the layer
// put back whole onto the picture it came from gives the original, sample for sample: the
// screen form's samples are chosen so that its rounding lands on the original's.

#include "PictureHolder.h"

#include <QString>
#include <QStringList>

// Which way a picture's layer is made and put back.
enum class TLayerForm { Difference, Screen };
TLayerForm LayerFormOf(const PictureHolder &Picture);

// Original less Now, in Now's layer form; Now is Original after some steps, the same size.
PictureHolder StarsLayer(const PictureHolder &Original, const PictureHolder &Now);

// A layer file as it holds its layer: samples, or the bytes of a picture of 8 bits a channel.
PictureHolder ReadStarsLayer(const QString &Path);
// A difference has negative samples: only FITS holds them, and another name is refused before
// anything is written.
void CheckStarsLayerName(const PictureHolder &Layer, const QString &Path);
// A layer's HISTORY: what it is, then Steps, the steps that took it out.
QStringList StarsLayerHistory(QStringList Steps);
// Both, then Layer written to Path as its extension says.
void WriteStarsLayer(const PictureHolder &Layer, const QString &Path, const QStringList &Steps);

// A layer of another size or another number of channels than Picture's is refused.
void CheckStarsLayerFits(const PictureHolder &Picture, const PictureHolder &Layer);
// Share % (0 to 200) of Layer put back onto Picture in Picture's layer form: added to the
// physical values of a FITS picture (a missing sample of either left as it was), screened onto
// the samples of any other. A deep picture's bytes shown are its physical values x 255 /
// DisplayMax, as the treatment writes them. A layer of another size or another number of
// channels is refused, the picture left as it was. Whether any sample changed.
bool AddStarsLayer(PictureHolder &Picture, const PictureHolder &Layer, int Share, double DisplayMax);

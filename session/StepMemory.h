#pragma once

#include "LoadPeak.h"
#include "Step.h"

#include <QtGlobal>

// What Step holds in memory above the picture it is given, in bytes, for a picture of Shape (a
// FITS picture's when Fits), with as many workers as this process runs: the search for whole
// stars and the catalogue it leaves, the treatment's bands, the mask, a layer read.
qint64 StepBytes(const TStep &Step, const TLoadPeak &Shape, bool Fits);
// The catalogue the document keeps from a search until its samples change.
qint64 CatalogueBytes(const TLoadPeak &Shape);

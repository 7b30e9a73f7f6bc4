#pragma once

// The treatments' options and the stars as the session gives them.
#include "Document.h"
#include "Extended.h"
#include "PictureHolder.h"
#include "TRect.h"

#include <QString>

// The texts of the status line, numbers written the French way: a narrow no-break space
// between thousands, a decimal comma.

// "BMP 24 bits", "FITS 16 bits", "FITS 32 bits flottants", "TIFF 16 bits": the format a load
// read and its depth as the load gave it (a bitmap's bits a pixel, a FITS file's BITPIX, the
// bits a channel of the others).
QString SourceText(const TLoadedFile &Source);
// "6000 x 4000, BMP 24 bits": the picture's size, then its format and depth.
QString LoadedText(int Width, int Height, const TLoadedFile &Source);
// "Intensité : 40 %, pour le prochain traitement": the strength moved with no step to make again.
QString StrengthForNextText(int Strength);
// "Annulé : Auto", "Rétabli : Boîte": Undo or Redo and the step it took back or brought again;
// a working file of an earlier run holds a picture with no step named.
QString StepDoneText(const QString &Done, const QString &Step);
// The box of a click or a drag and how many of its pixels were rebuilt, then the target and
// the strength it was treated with.
QString TreatedText(const TRect &Box, qint64 Rebuilt, const TReduceOptions &Options);
// The boxes treated by Auto and its level; when none passed, the brightest value beside it.
QString AutoText(int Boxes, Extended Level, int Factor, Extended Brightest, bool Stopped,
                 const TReduceOptions &Options);
// What a whole-stars command did, named as its step: "Auto : 8 734 étoiles, 75 % de leur
// lumière retirée"; "Aucune étoile trouvée ici" when it chose none.
QString StarsText(const QString &Command, int Stars, double LightTaken);
// The star under the pointer: "étoile : FWHM 3,2 px, pic 41 481, flux 512 300"; empty for
// none. A star Treated is what it was: "étoile traitée, avant : FWHM ...".
QString StarText(const TStar *Star, bool Treated);
// "Catalogue exporté : m42.csv".
QString CatalogueText(const QString &FileName);
// "Couche d'étoiles exportée : m42-etoiles.fits (FITS)".
QString StarsExportedText(const QString &FileName, const QString &Format);
// "Étoiles ajoutées : 50 % de m42-etoiles.fits".
QString StarsAddedText(const QString &FileName, int Share);
QString FactorText(int Factor);
QString ZoomText(int Step);
// A zoom between powers of two, Num / Den: "1:4,58", "2,5:1".
QString RatioText(qint64 Num, qint64 Den);
// The sample under the pointer at full depth: "valeur : 1 532" for one plane of samples (a
// FITS one's physical value), "R G B : 12 200 31" for colour; empty off the picture.
QString ValueText(const PictureHolder &Picture, int X, int Y);
// Where a FITS picture's pixel (X, Y) lies as FITS tools count, "FITS (13, 47) ; ": the first
// pixel 1, 1 and rows up from the file's first row, shown at the bottom; empty for a picture
// from any other file.
QString FitsPlaceText(const PictureHolder &Picture, int X, int Y);
// "Enregistré : m42.fits (FITS)".
QString SavedText(const QString &FileName, const QString &Format);

#pragma once

// The way TIFF, PNG and JPEG files were read before their own readers: the toolkit's reader,
// its image converted as the frame took it. The reference the readers are held to.

#include "Bitmap24.h"
#include "Extended.h"
#include "Formats.h"

#include <QByteArray>
#include <QString>
#include <vector>

struct TLoadedImage
{
    bool Loaded = false;
    QString Refusal;
    Bitmap24 Picture;
    // 0 for a picture of 8 bits a channel; otherwise the planes of 16-bit samples.
    int Channels = 0;
    std::vector<quint16> Samples;
    // Column after column.
    std::vector<Extended> Frame;
    Extended Largest = 0;
};

// Format as the toolkit names it: "tiff", "png", "jpeg".
TLoadedImage ToolkitLoad(const QByteArray &Bytes, const char *Format);
// The format the toolkit's name stands for.
TFormatId FormatNamed(const char *ToolkitName);
// Through the frame's loader.
TLoadedImage FrameLoad(const QByteArray &Bytes, const char *Format);

// Empty when both loads agree: same refusal or same picture, samples and frame. With
// GreyKept, a 16-bit grey-and-alpha PNG that the toolkit gave as three equal planes must now
// come as one.
std::string LoadDifference(const TLoadedImage &Expected, const TLoadedImage &Actual, bool GreyKept = false);

/*
 * Defines the one constant list of lower-case names that includers share.
 */
#include "Output.h"

const QStringList OutputFormats{"bmp", "tif", "png", "fits"};

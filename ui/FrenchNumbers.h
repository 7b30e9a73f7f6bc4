#pragma once

#include "Extended.h"

#include <QString>

// Numbers as the French interface writes them, for the status line and the widgets alike.

// A count with its thousands apart.
QString FrenchCount(qint64 Count);
// Rounded to Places decimals, the zeros that end the decimals left out: "1 532,25".
QString FrenchDecimals(Extended Value, int Places);
// A real with at most two decimals, none ending in 0.
QString FrenchReal(Extended Value);

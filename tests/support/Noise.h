#pragma once

#include <QtGlobal>

// A well-mixed hash of a pixel's place: noise that is the same on every run and needs no
// generator carried along.
inline quint32 Mix(quint32 Value)
{
    Value ^= Value >> 16;
    Value *= 0x7FEB352Du;
    Value ^= Value >> 15;
    Value *= 0x846CA68Bu;
    return Value ^ (Value >> 16);
}

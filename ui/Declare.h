#pragma once

// SwapInt is this unit's too; it lives beside TRect, where the rubber band's pixel helpers reach
// it without knowing the window.
#include "TRect.h"

#include <QFont>
#include <QString>

// The program's own information box: caption "Information", one "OK" button, centred on the
// screen; returns once the user has closed it.
void ShowInfo(const QString &Text);


// The program's name and version, as the window's caption and the About box show it.
QString ProgramVersion();
// The font every form of the program is drawn with.
QFont FormFont();

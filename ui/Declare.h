#pragma once

// SwapInt, which the view's pixel helpers share without knowing the window.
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

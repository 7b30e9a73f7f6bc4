#pragma once

#include <QString>

// The program's own information box: caption "Information", one "OK" button, centred on the
// screen; returns once the user has closed it.
void ShowInfo(const QString &Text);

void SwapInt(int &A, int &B);

#pragma once

#include <QStringList>

// The names batch --format takes; each is also the extension its outputs get.
extern const QStringList OutputFormats;

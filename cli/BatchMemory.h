#pragma once

#include "Arguments.h"

#include <QString>
#include <QtGlobal>
#include <vector>

// The most treating Input through Steps into Output holds in memory at once, in bytes, from
// the file's header and the steps alone, with as many workers as this process runs: the load's
// peak (the samples alone where every step reads only them), or what the load keeps and the
// most any one step adds above it, whichever is more (the steps run one after another, each
// giving back what it took): the search for whole stars, the treatment's bands, the mask. 0
// when the header says nothing.
qint64 FramePeakOf(const QString &Input, const QString &Output, const std::vector<CliStep> &Steps);

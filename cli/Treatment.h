#pragma once

#include "Arguments.h"

#include <QString>
#include <vector>

// Loads Input, runs Steps on its picture left to right and writes the result to Output: the
// one treatment both forms of the tool use, so that a batch writes what single runs write.
// A statistics line goes to standard output after StatsLabel. A press point off the picture
// is a UsageError; any other failure is a QuivanError, with Output left as it was.
void TreatFile(const QString &Input, const QString &Output, const std::vector<CliStep> &Steps,
               const QString &StatsLabel = {});

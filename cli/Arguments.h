#pragma once

#include "Formats.h"
#include "Document.h"

#include <QString>
#include <QStringList>
#include <stdexcept>
#include <vector>

// Bad arguments: the usage goes to standard error and the tool exits with 2.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One step with the settings in force where it stands on the command line, its press and
// release as they were given.
struct CliStep : TStep
{
    // Given as FITS tools and the catalogue count: from 1, rows from the bottom for a FITS source.
    bool Fits = false;
};

struct CliRequest
{
    QString Input;
    QString Output;
    std::vector<CliStep> Steps;
};

// Every input through the same steps, each written to Folder as <its name>.<Format>.
struct BatchRequest
{
    QString Folder;
    QString Format = FormatOf(TFormatId::Bmp).CliName;
    int Jobs = 0;        // 0: as many as the cores and the memory allow
    std::vector<CliStep> Steps;
    QStringList Inputs;
};

// "batch" followed by an option; "batch" followed by anything else is still an INPUT named
// batch, as it always was.
bool IsBatch(const QStringList &Arguments);
CliRequest ParseArguments(const QStringList &Arguments);
// The arguments after "batch".
BatchRequest ParseBatchArguments(const QStringList &Arguments);
// The usage, each setting's range and default taken from its limits.
const char *Usage();

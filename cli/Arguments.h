#pragma once

#include "TRect.h"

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

// One step with the settings in force where it stands on the command line.
struct CliStep
{
    enum Kind { Release, Auto, Stats };
    Kind What = Stats;
    TRect Drag;          // press (X1, Y1), release (X2, Y2)
    int Sensitivity = 10;
    int Radius = 8;
    int Factor = 5;
};

struct CliRequest
{
    QString Input;
    QString Output;
    std::vector<CliStep> Steps;
};

CliRequest ParseArguments(const QStringList &Arguments);
extern const char *const Usage;

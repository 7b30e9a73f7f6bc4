/*
 * Runs the tool once from its command line and turns the outcome into an exit status. Help and
 * version are answered before any parsing; otherwise a batch or a single treatment runs, and
 * exceptions end up here as one message on standard error.
 */
#include "Arguments.h"
#include "Batch.h"
#include "Errors.h"
#include "Treatment.h"

#include <QStringList>
#include <cstdio>

int main(int argc, char *argv[])
{
    QStringList Arguments;
    for (int I = 1; I < argc; ++I)
        Arguments << QString::fromLocal8Bit(argv[I]);
    // Asked for, the usage is an answer rather than a complaint.
    if (Arguments.size() == 1 && (Arguments[0] == QLatin1String("--help") || Arguments[0] == QLatin1String("-h"))) {
        std::fputs(Usage(), stdout);
        return 0;
    }
    if (Arguments.size() == 1 && Arguments[0] == QLatin1String("--version")) {
        std::fputs("quivan-cli " QUIVAN_VERSION "\n", stdout);
        return 0;
    }
    // UsageError derives from std::runtime_error, so its handler must stay ahead of the general
    // one to give 2.
    try {
        if (IsBatch(Arguments))
            return RunBatch(ParseBatchArguments(Arguments.mid(1)));
        const CliRequest Request = ParseArguments(Arguments);
        TreatFile(Request.Input, Request.Output, Request.Steps);
        return 0;
    } catch (const UsageError &Error) {
        // The line that matters, not buried above fifty others.
        std::fprintf(stderr, "quivan-cli: %s\nTry 'quivan-cli --help' for more information.\n", Error.what());
        return 2;
    } catch (const std::exception &Error) {
        std::fprintf(stderr, "quivan-cli: %s\n", FailureText(Error).toUtf8().constData());
    }
    // Reached only from the general handler.
    return 1;
}

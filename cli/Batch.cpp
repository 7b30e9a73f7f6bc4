#include "Batch.h"

#include "Errors.h"
#include "BatchMemory.h"
#include "Machine.h"
#include "PictureFile.h"
#include "Treatment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <latch>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<bool> Interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

// Ctrl+C: no new frame starts; the ones under way finish, each output renamed or not there.
void StopStarting(int)
{
    Interrupted = true;
}

void CatchInterrupt()
{
    struct sigaction Action = {};
    Action.sa_handler = StopStarting;
    sigemptyset(&Action.sa_mask);
    sigaction(SIGINT, &Action, nullptr);
}

// DIR/<input's name without its extension>.<format>, each output to one input only.
QStringList OutputPaths(const BatchRequest &Request)
{
    const QDir Folder(Request.Folder);
    QHash<QString, QString> Writers;
    QStringList Paths;
    for (const QString &Input : Request.Inputs) {
        const QString Name = WithoutExtension(QFileInfo(Input).fileName()) + u'.' + Request.Format;
        if (Writers.contains(Name))
            throw UsageError(QStringLiteral("%1 and %2 would both be written to %3")
                                 .arg(Writers[Name], Input, Folder.filePath(Name)).toStdString());
        Writers.insert(Name, Input);
        Paths << Folder.filePath(Name);
    }
    return Paths;
}

// The steps for one input: what a catalogue or a mask step names goes to
// DIR/<the input's name without its extension>.<that name>.
std::vector<CliStep> StepsFor(const BatchRequest &Request, const QString &Input)
{
    std::vector<CliStep> Steps = Request.Steps;
    for (CliStep &Step : Steps)
        if (Step.Kind == TStep::Catalogue || Step.Kind == TStep::Mask)
            Step.File = QDir(Request.Folder).filePath(WithoutExtension(QFileInfo(Input).fileName()) + u'.' + Step.File);
    return Steps;
}

// One worker a core the process may use, fewer when that many of the frame that takes the
// most would not fit in the memory it may still take.
int DefaultJobs(const BatchRequest &Request, const QStringList &Outputs)
{
    const int Cores = int(UsableCores());
    qint64 Largest = 0;
    for (qsizetype I = 0; I < Request.Inputs.size(); ++I)
        Largest = std::max(Largest, FramePeakOf(Request.Inputs[I], Outputs[I], StepsFor(Request, Request.Inputs[I])));
    const qint64 Available = UsableMemory();
    if (Largest == 0 || Available == 0 || Available / Largest >= Cores)
        return Cores;
    const int Fitting = int(std::max<qint64>(1, Available / Largest));
    std::fprintf(stderr, "quivan-cli: %d frames at a time instead of %d: one takes up to %lld MB, %lld MB are free\n",
                 Fitting, Cores, Largest >> 20, Available >> 20);
    return Fitting;
}

// The bar on a terminal: frames done out of the total, the rate and the time left.
class ProgressBar
{
public:
    explicit ProgressBar(int Total) : FTotal(Total) { FClock.start(); }

    void Show(int Done) const
    {
        constexpr int Width = 30;
        const int Filled = int(qint64(Width) * Done / FTotal);
        const double Seconds = FClock.elapsed() / 1000.0;
        const double Rate = Seconds > 0 ? Done / Seconds : 0;
        QString Left = QStringLiteral("--:--");
        if (Done > 0) {
            const qint64 Remaining = qint64((FTotal - Done) / Rate + 0.5);
            Left = QStringLiteral("%1:%2").arg(Remaining / 60).arg(Remaining % 60, 2, 10, QChar(u'0'));
        }
        std::fprintf(stderr, "\r\033[K[%s%s] %d/%d  %.2f images/s  reste %s", QByteArray(Filled, '#').constData(),
                     QByteArray(Width - Filled, '-').constData(), Done, FTotal, Rate, Left.toUtf8().constData());
        std::fflush(stderr);
    }

    static void Clear()
    {
        std::fputs("\r\033[K", stderr);
    }

private:
    int FTotal;
    QElapsedTimer FClock;
};

class Batch
{
public:
    Batch(const BatchRequest &Request, const QStringList &Outputs)
        : FRequest(Request), FOutputs(Outputs), FErrors(Request.Inputs.size()), FTreated(Request.Inputs.size())
    {
    }

    // Takes the next frame nobody has taken, until none is left or Ctrl+C was pressed.
    void Work()
    {
        for (;;) {
            if (Interrupted)
                return;
            const int I = FNext++;
            if (I >= FRequest.Inputs.size())
                return;
            try {
                TreatFile(FRequest.Inputs[I], FOutputs[I], StepsFor(FRequest, FRequest.Inputs[I]),
                          FRequest.Inputs[I] + ": ");
            } catch (const std::exception &Error) {
                FErrors[I] = FailureText(Error);
            }
            FTreated[I] = true;
            ++FDone;
        }
    }

    int Done() const { return FDone; }

    // The failed inputs with their causes, in the order given, then the count.
    int Report() const
    {
        int Written = 0, Failed = 0;
        for (qsizetype I = 0; I < FRequest.Inputs.size(); ++I) {
            if (!FTreated[I])
                continue;
            if (FErrors[I].isEmpty()) {
                ++Written;
                continue;
            }
            ++Failed;
            std::fprintf(stderr, "quivan-cli: %s: %s\n", FRequest.Inputs[I].toUtf8().constData(),
                         FErrors[I].toUtf8().constData());
        }
        if (Interrupted)
            std::fprintf(stderr, "quivan-cli: interrompu, %d non traitées\n",
                         int(FRequest.Inputs.size()) - Written - Failed);
        std::fprintf(stderr, "%d écrites, %d en erreur\n", Written, Failed);
        return Failed == 0 && !Interrupted ? 0 : 1;
    }

private:
    const BatchRequest &FRequest;
    const QStringList FOutputs;
    std::vector<QString> FErrors;      // each written by the one worker that took its frame
    std::vector<char> FTreated;
    std::atomic<int> FNext{0};
    std::atomic<int> FDone{0};
};

} // namespace

int RunBatch(const BatchRequest &Request)
{
    const QStringList Outputs = OutputPaths(Request);
    if (!QDir().mkpath(Request.Folder))
        throw CannotCreateFile(QFileInfo(Request.Folder).absoluteFilePath());
    const int Jobs = std::min(Request.Jobs > 0 ? Request.Jobs : DefaultJobs(Request, Outputs), int(Request.Inputs.size()));
    CatchInterrupt();

    Batch Run(Request, Outputs);
    std::latch Finished(Jobs);
    std::vector<std::jthread> Workers;
    for (int J = 0; J < Jobs; ++J)
        Workers.emplace_back([&] {
            Run.Work();
            Finished.count_down();
        });
    // Logs stay clean: the bar is drawn only where someone watches it.
    if (isatty(STDERR_FILENO)) {
        const ProgressBar Bar(int(Request.Inputs.size()));
        while (!Finished.try_wait()) {
            Bar.Show(Run.Done());
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        ProgressBar::Clear();
    }
    Workers.clear();
    return Run.Report();
}

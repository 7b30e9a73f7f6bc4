// Figures, not verdicts: what the history costs on a 6000 x 4000 16-bit FITS frame. The bytes
// an Open, a click, an Undo, a Redo and the end of the session write (every write of the
// process, its background work included), Undo and Redo at rest and right after a burst of
// twelve clicks, and a click beside its treatment alone.
//
//     history_bench [FOLDER]    the working files go to FOLDER (a small disk, say), else to a
//                               temporary folder
#include "Fixtures.h"
#include "Session.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int Width = 6000;
constexpr int Height = 4000;
constexpr int Burst = 12;

// A linear frame as a camera writes it: a sky of 1,000 to 2,000 counts, BZERO 32768, and a few
// thousand stars of a few pixels each.
QByteArray LinearFrame(std::vector<QPoint> &Stars)
{
    QRandomGenerator Random(11);
    std::vector<quint16> Counts(std::size_t(Width) * Height);
    for (quint16 &Count : Counts)
        Count = quint16(1000 + Random.bounded(1001));
    for (int I = 0; I < 3000; ++I) {
        const QPoint Centre(10 + Random.bounded(Width - 20), 10 + Random.bounded(Height - 20));
        Stars.push_back(Centre);
        for (int Dy = -2; Dy <= 2; ++Dy)
            for (int Dx = -2; Dx <= 2; ++Dx) {
                quint16 &Count = Counts[std::size_t(Centre.y() + Dy) * Width + Centre.x() + Dx];
                Count = std::max(Count, quint16(std::max(0, 60000 - 12000 * (Dx * Dx + Dy * Dy))));
            }
    }
    QByteArray File = FitsBuilder::Unsigned16(Width, Height).End().Build();
    QByteArray Data(qsizetype(2) * Width * Height, Qt::Uninitialized);
    for (std::size_t I = 0; I < Counts.size(); ++I) {
        const auto Stored = quint16(qint16(int(Counts[I]) - 32768));
        Data[qsizetype(2 * I)] = char(Stored >> 8);
        Data[qsizetype(2 * I + 1)] = char(Stored & 0xFF);
    }
    File += Data;
    File.append(QByteArray((2880 - File.size() % 2880) % 2880, '\0'));
    return File;
}

// Every byte the process has handed to write() so far, to a disk, a tmpfs or a pipe alike.
qint64 BytesWritten()
{
    QFile Io(QStringLiteral("/proc/self/io"));
    if (!Io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &Line : Io.readAll().split('\n'))
        if (Line.startsWith("wchar:"))
            return Line.mid(6).trimmed().toLongLong();
    return 0;
}

double Milliseconds(const std::function<void()> &Run)
{
    QElapsedTimer Timer;
    Timer.start();
    Run();
    return double(Timer.nsecsElapsed()) / 1e6;
}

void Report(const char *What, std::vector<double> Times)
{
    std::sort(Times.begin(), Times.end());
    std::printf("%-46s median %8.2f ms   max %8.2f ms   (%zu runs)\n", What, Times[Times.size() / 2], Times.back(),
                Times.size());
}

// The bytes Run writes, its background work included once Finish has waited for it.
void ReportBytes(const char *What, TSession &Session, const std::function<void()> &Run, int Times = 1)
{
    Session.Finish();
    const qint64 Before = BytesWritten();
    for (int I = 0; I < Times; ++I) {
        Run();
        Session.Finish();
    }
    std::printf("%-46s %10.3f MB written each\n", What, double(BytesWritten() - Before) / 1e6 / Times);
}

} // namespace

int main(int Count, char **Arguments)
{
    QCoreApplication App(Count, Arguments);
    ScratchDir Dir;
    std::vector<QPoint> Stars;
    Dir.Write("linear.fits", LinearFrame(Stars));
    const QString Work = Count > 1 ? QString::fromLocal8Bit(Arguments[1]) : Dir.File("work");
    QDir().mkpath(Work);
    const TSettings Settings;
    std::size_t Next = 0;
    const auto Click = [&](TSession &Session) {
        const QPoint At = Stars[Next++ % Stars.size()];
        Session.Run(ReleaseStep(At, At, Settings));
    };

    auto Session = std::make_unique<TSession>(Work);
    ReportBytes("Open", *Session, [&] { Session->Open(Dir.File("linear.fits")); });
    ReportBytes("click", *Session, [&] { Click(*Session); }, 5);
    ReportBytes("Undo", *Session, [&] { Session->Undo(); }, 3);
    ReportBytes("Redo", *Session, [&] { Session->Redo(); }, 3);

    // The same clicks on a document of its own: the treatment alone.
    TDocument Alone;
    Alone.Load(Dir.File("linear.fits"));
    std::vector<double> Treatment, InSession;
    for (int I = 0; I < 15; ++I) {
        const QPoint At = Stars[Next % Stars.size()];
        Treatment.push_back(Milliseconds([&] { Alone.Run(ReleaseStep(At, At, Settings)); }));
        Session->Finish();
        InSession.push_back(Milliseconds([&] { Click(*Session); }));
    }
    Report("click, treatment alone", Treatment);
    Report("click in the session, at rest", InSession);
    std::vector<double> Beyond;
    for (std::size_t I = 0; I < Treatment.size(); ++I)
        Beyond.push_back(InSession[I] - Treatment[I]);
    Report("click beyond its treatment", Beyond);

    std::vector<double> Undo, Redo;
    for (int I = 0; I < 5; ++I) {
        Session->Finish();
        Undo.push_back(Milliseconds([&] { Session->Undo(); }));
        Session->Finish();
        Redo.push_back(Milliseconds([&] { Session->Redo(); }));
    }
    Report("Undo at rest", Undo);
    Report("Redo at rest", Redo);

    for (int I = 0; I < Burst; ++I)
        Click(*Session);
    Undo.clear();
    Redo.clear();
    for (int I = 0; I < Burst; ++I)
        Undo.push_back(Milliseconds([&] { Session->Undo(); }));
    for (int I = 0; I < Burst; ++I)
        Redo.push_back(Milliseconds([&] { Session->Redo(); }));
    Report("Undo right after a burst of 12 clicks", Undo);
    Report("Redo right after 12 Undos", Redo);

    Session->Finish();
    const qint64 Before = BytesWritten();
    const double End = Milliseconds([&] { Session.reset(); });
    std::printf("%-46s %10.3f MB written, %.0f ms\n", "end of the session", double(BytesWritten() - Before) / 1e6,
                End);
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    std::printf("peak memory: %.0f MB\n", double(Usage.ru_maxrss) / 1024);
    return 0;
}

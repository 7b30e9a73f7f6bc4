#include "Arguments.h"
#include "AutoReduce.h"
#include "PictureFile.h"
#include "Errors.h"
#include "ReduceStars.h"
#include "Release.h"
#include "clsTrame.h"

#include <QStringList>
#include <cstdio>
#include <new>

namespace {

void CheckPressPoints(const CliRequest &Request, const OTrame &Frame)
{
    for (const CliStep &Step : Request.Steps)
        if (Step.What == CliStep::Release
            && (Step.Drag.X1 < 0 || Step.Drag.X1 > Frame.LastX || Step.Drag.Y1 < 0 || Step.Drag.Y1 > Frame.LastY))
            throw UsageError("the press point must lie on the picture");
}

void PrintStatistics(OTrame &Frame)
{
    int X1 = 0, Y1 = 0, X2 = Frame.LastX, Y2 = Frame.LastY;
    Frame.ComputeStatistics(X1, Y1, X2, Y2);
    std::printf("%d %d %.4Lf %.2Lf %.2Lf\n", Frame.LastX + 1, Frame.LastY + 1, Frame.MaxValue, Frame.Mean, Frame.StdDev);
}

// Steps run on the picture one after the other; every decision reads the loaded frame.
void Run(const CliRequest &Request)
{
    OTrame Frame;
    PictureHolder Image;
    if (!Frame.LoadFromFile(Request.Input, Image))
        throw UnknownExtension();
    CheckPressPoints(Request, Frame);
    for (const CliStep &Step : Request.Steps) {
        const Extended Fraction = Extended(Step.Sensitivity) / 100;
        if (Step.What == CliStep::Release) {
            const TRect Box = ReleaseBox(Frame, Step.Drag.X1, Step.Drag.Y1, Step.Drag.X2, Step.Drag.Y2, Step.Radius);
            ReduceStars(Frame, Image, Box.X1, Box.Y1, Box.X2, Box.Y2, Fraction);
        } else if (Step.What == CliStep::Auto)
            AutoReduce(Frame, Image, Step.Radius, Fraction, Step.Factor);
        else
            PrintStatistics(Frame);
    }
    WritePictureFile(Image, Request.Output);
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList Arguments;
    for (int I = 1; I < argc; ++I)
        Arguments << QString::fromLocal8Bit(argv[I]);
    try {
        Run(ParseArguments(Arguments));
        return 0;
    } catch (const UsageError &Error) {
        std::fprintf(stderr, "quivan-cli: %s\n%s", Error.what(), Usage);
        return 2;
    } catch (const QuivanError &Error) {
        std::fprintf(stderr, "quivan-cli: %s\n", Error.what());
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "quivan-cli: %s\n", OutOfMemory().what());
    }
    return 1;
}

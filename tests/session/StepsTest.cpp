// The document's catalogue: found once for the samples as they stand, kept through whatever
// only reads them (the mask, the catalogue written, a save), found again after whatever changes
// them (a step, Undo, Redo, Reload, stars put back, a strength tried again) or for another
// threshold; and what a click with the mask shown chooses among.
#include "Fixtures.h"
#include "PictureFile.h"
#include "Session.h"
#include "StarField.h"

#include <QDir>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

struct Field
{
    ScratchDir Dir;
    QString Path = Dir.File("field.fits");
    QString Work = Dir.File("work");
    std::vector<TTrueStar> Planted;

    Field()
    {
        TStarFieldOptions Options;
        Options.Width = 120;
        Options.Height = 90;
        Planted = RandomStars(Options, 12);
        WritePictureFile(MakeStarField(Options, Planted).Picture(), Path);
        QDir().mkpath(Work);
    }
    // The K-th brightest star planted.
    QPoint Star(std::size_t K) const
    {
        std::vector<TTrueStar> Bright = Planted;
        std::sort(Bright.begin(), Bright.end(), [](const TTrueStar &A, const TTrueStar &B) { return A.Peak > B.Peak; });
        return {int(Bright[K].X + 0.5), int(Bright[K].Y + 0.5)};
    }
};

TSettings WholeStars()
{
    TSettings Settings;
    Settings.Options.Target = TTarget::Stars;
    return Settings;
}

// The same sources at the same places with the same light: what a new search would find.
void ExpectSameStars(const TStarCatalogue &Actual, const TStarCatalogue &Expected)
{
    EXPECT_EQ(Actual.Detect, Expected.Detect);
    ASSERT_EQ(Actual.Stars.size(), Expected.Stars.size());
    for (std::size_t K = 0; K < Actual.Stars.size(); ++K) {
        EXPECT_EQ(Actual.Stars[K].X, Expected.Stars[K].X) << "source " << K;
        EXPECT_EQ(Actual.Stars[K].Y, Expected.Stars[K].Y) << "source " << K;
        EXPECT_EQ(Actual.Stars[K].Flux, Expected.Stars[K].Flux) << "source " << K;
    }
}

struct FoundCase
{
    const char *Name;
    // Made before the stars are found, for what comes back or goes again.
    std::function<void(TSession &, const Field &)> Before;
    std::function<void(TSession &, const Field &)> Then;
    bool FoundAgain;
};

const auto Nothing = [](TSession &, const Field &) {};
const auto StarsClick = [](TSession &S, const Field &F) { S.Run(ReleaseStep(F.Star(0), F.Star(0), WholeStars())); };

const FoundCase FoundCases[] = {
    {"the catalogue written", Nothing, [](TSession &S, const Field &F) { S.Run(FileStep(TStep::Catalogue, F.Dir.File("stars.csv"), WholeStars())); }, false},
    {"the mask written", Nothing, [](TSession &S, const Field &F) { S.Run(FileStep(TStep::Mask, F.Dir.File("mask.png"), WholeStars())); }, false},
    {"the mask shown", Nothing, [](TSession &S, const Field &) { S.Document().Mask(WholeStars().Stars.Detect); }, false},
    {"a save", Nothing, [](TSession &S, const Field &F) { S.Save(F.Dir.File("saved.fits")); }, false},
    {"the stars layer written", Nothing, [](TSession &S, const Field &F) { S.ExportStars(F.Dir.File("layer.fits")); }, false},
    {"a click on boxes", Nothing, [](TSession &S, const Field &F) { S.Run(ReleaseStep(F.Star(1), F.Star(1), {})); }, true},
    {"Auto on boxes", Nothing, [](TSession &S, const Field &) { S.Run(AutoStep({})); }, true},
    {"a click on whole stars", Nothing, StarsClick, true},
    {"Auto on whole stars", Nothing, [](TSession &S, const Field &) { S.Run(AutoStep(WholeStars())); }, true},
    {"Undo", StarsClick, [](TSession &S, const Field &) { S.Undo(); }, true},
    {"Redo", [](TSession &S, const Field &F) { StarsClick(S, F); S.Undo(); }, [](TSession &S, const Field &) { S.Redo(); }, true},
    {"Reload", StarsClick, [](TSession &S, const Field &) { S.Reload(); }, true},
    {"the strength tried again", StarsClick, [](TSession &S, const Field &) { S.RetakeStars(40); }, true},
    {"stars put back",
     [](TSession &S, const Field &F) { S.Run(AutoStep(WholeStars())); S.ExportStars(F.Dir.File("layer.fits")); },
     [](TSession &S, const Field &F) { S.Run(FileStep(TStep::AddStars, F.Dir.File("layer.fits"))); }, true},
};

} // namespace

TEST(DocumentStars, FoundAgainOnlyWhenTheSamplesChange)
{
    const double Detect = WholeStars().Stars.Detect;
    for (const FoundCase &C : FoundCases) {
        SCOPED_TRACE(C.Name);
        Field F;
        TSession Session(F.Work);
        Session.Open(F.Path);
        C.Before(Session, F);
        const TStarCatalogue *Found = &Session.Document().Stars(Detect);
        C.Then(Session, F);
        if (!C.FoundAgain) {
            EXPECT_EQ(Session.Document().KnownStars(), Found);
            continue;
        }
        EXPECT_EQ(Session.Document().KnownStars(), nullptr);
        ExpectSameStars(Session.Document().Stars(Detect), FindStars(Session.Picture(), Detect));
    }
}

TEST(DocumentStars, AnotherThresholdIsAnotherSearch)
{
    Field F;
    TDocument Document;
    Document.Load(F.Path);
    ExpectSameStars(Document.Stars(5), FindStars(Document.Picture(), 5));
    ExpectSameStars(Document.Stars(20), FindStars(Document.Picture(), 20));
    ExpectSameStars(Document.Stars(5), FindStars(Document.Picture(), 5));
}

// With the mask shown, a click takes its star among the mask's stars: no second search, and
// the readout then tells the star it treated.
TEST(DocumentStars, AClickChoosesAmongTheStarsShown)
{
    Field F;
    TSession Session(F.Work);
    Session.Open(F.Path);
    const TStarCatalogue *Shown = &Session.Document().Stars(WholeStars().Stars.Detect);
    ASSERT_EQ(Session.Run(ReleaseStep(F.Star(0), F.Star(0), WholeStars())).Stars.Stars, 1);
    EXPECT_EQ(Session.TreatedStars(), Shown);
    EXPECT_EQ(Session.Document().KnownStars(), nullptr);
}

// A whole-stars click where there is no star is no step; a box's click is one even when it
// changes nothing; the refusals of a press off the picture come before any step.
TEST(SessionRun, WhatMakesAStep)
{
    Field F;
    TSession Session(F.Work);
    Session.Open(F.Path);
    TSettings Narrow = WholeStars();
    Narrow.Radius = 1;
    const QPoint Corner(0, 0);
    Session.Run(ReleaseStep(Corner, Corner, Narrow));
    EXPECT_EQ(Session.UndoSteps(), 0);
    EXPECT_THROW(Session.Run(ReleaseStep({500, 5}, {5, 5}, WholeStars())), QuivanError);
    EXPECT_THROW(Session.Run(ReleaseStep({-1, 5}, {5, 5}, {})), QuivanError);
    EXPECT_EQ(Session.UndoSteps(), 0);
    Session.Run(ReleaseStep(Corner, Corner, {}));
    EXPECT_EQ(Session.UndoSteps(), 1);
    EXPECT_EQ(Session.UndoLabel(), QStringLiteral("Clic"));
    Session.Run(FileStep(TStep::Catalogue, F.Dir.File("stars.csv"), WholeStars()));
    EXPECT_EQ(Session.UndoSteps(), 1) << "writing is no step";
}

// A strength tried again treats the stars as the step measured them: the picture is, sample for
// sample, the one that step made afresh at that strength gives, however often it was tried.
TEST(DocumentStars, AStrengthTriedAgainIsTheStepMadeAtIt)
{
    Field F;
    QDir().mkpath(F.Dir.File("fresh"));
    TSession Tried(F.Work);
    Tried.Open(F.Path);
    Tried.Run(AutoStep(WholeStars()));
    for (const int Strength : {40, 75, 100}) {
        SCOPED_TRACE(Strength);
        Tried.RetakeStars(Strength);
        TSession Fresh(F.Dir.File("fresh"));
        Fresh.Open(F.Path);
        TSettings Settings = WholeStars();
        Settings.Options.Strength = Strength;
        Fresh.Run(AutoStep(Settings));
        ASSERT_TRUE(Tried.Picture().Deep() && Fresh.Picture().Deep());
        EXPECT_TRUE(Tried.Picture().Deep()->Samples == Fresh.Picture().Deep()->Samples);
        Fresh.Finish();
    }
}

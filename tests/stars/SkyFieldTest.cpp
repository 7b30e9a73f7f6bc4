// The catalogue on skies drawn with nothing the finder assumes: stars of their own exponents
// integrated over their pixels, cloud, filaments, fronts, crowds, bright stars with halos and
// spikes, colour, and a stretched nebula at 16 and 8 bits. What share of the stars it finds,
// and what share of what it calls stars are none.
#include "SkyField.h"
#include "Stars.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>

namespace {

struct TFloors
{
    TSkyKind Kind;
    // The least share of the stars above 10 noise units found within 1.5 pixels, and of those
    // of 5 to 10; the most share of the entries marked stars that lie within 3 pixels of none.
    double Bright;
    double Faint;
    double Spurious;
};

// These are today's figures, a little below (above for the spurious share: about one entry
// more) what the finder measures now: they guard against a step back and are meant to rise as
// it improves. Few of the faint stars on the nebula stretched to 8 bits are found yet.
const TFloors Table[] = {
    {TSkyKind::Plain, 0.97, 0.96, 0.015},
    {TSkyKind::Nebula, 0.84, 0.46, 0.065},
    {TSkyKind::Fronts, 0.94, 0.83, 0.03},
    {TSkyKind::Crowded, 0.52, 0.22, 0.005},
    {TSkyKind::Bright, 0.96, 0.86, 0.025},
    {TSkyKind::Colour, 0.97, 0.94, 0.01},
    {TSkyKind::Stretched16, 0.87, 0.50, 0.065},
    {TSkyKind::Stretched8, 0.84, 0.14, 0.08},
    {TSkyKind::SaturatedColour, 0.97, 0.94, 0.035},
};

// Names the case in the test's listing by its field.
void PrintTo(const TFloors &Row, std::ostream *Out)
{
    *Out << NameOf(Row.Kind);
}

bool Within(double X, double Y, double TX, double TY, double Reach)
{
    return (X - TX) * (X - TX) + (Y - TY) * (Y - TY) <= Reach * Reach;
}

class SkyField : public testing::TestWithParam<TFloors>
{
};

TEST_P(SkyField, FindsTheStarsOfRealSkies)
{
    const TFloors &Floors = GetParam();
    const TSkyField F = MakeSkyField(Floors.Kind);
    const TStarCatalogue Catalogue = FindStars(F.Picture(), 5);
    const auto Found = [&](const TSkyStar &T) {
        return std::any_of(Catalogue.Stars.begin(), Catalogue.Stars.end(),
                           [&](const TStar &S) { return Within(S.X, S.Y, T.X, T.Y, 1.5); });
    };
    int Bright = 0, BrightFound = 0, Faint = 0, FaintFound = 0;
    for (const TSkyStar &T : F.Stars) {
        if (T.Height > 10) {
            ++Bright;
            BrightFound += Found(T);
        } else if (T.Height >= 5) {
            ++Faint;
            FaintFound += Found(T);
        }
    }
    int Entries = 0, Spurious = 0;
    for (const TStar &S : Catalogue.Stars)
        if (S.IsStar) {
            ++Entries;
            Spurious += std::none_of(F.Stars.begin(), F.Stars.end(),
                                     [&](const TSkyStar &T) { return Within(S.X, S.Y, T.X, T.Y, 3); });
        }
    const auto Share = [](int Part, int Whole) { return Whole ? double(Part) / Whole : 1.0; };
    const double BrightShare = Share(BrightFound, Bright), FaintShare = Share(FaintFound, Faint);
    const double SpuriousShare = Entries ? double(Spurious) / Entries : 0.0;
    std::printf("%-13s above 10: %5.1f %% of %4d   5-10: %5.1f %% of %4d   spurious: %5.1f %% of %4d\n",
                NameOf(Floors.Kind), 100 * BrightShare, Bright, 100 * FaintShare, Faint, 100 * SpuriousShare,
                Entries);
    RecordProperty("above10", std::to_string(BrightShare));
    RecordProperty("faint", std::to_string(FaintShare));
    RecordProperty("spurious", std::to_string(SpuriousShare));
    EXPECT_GE(BrightShare, Floors.Bright);
    EXPECT_GE(FaintShare, Floors.Faint);
    EXPECT_LE(SpuriousShare, Floors.Spurious);
}

INSTANTIATE_TEST_SUITE_P(Fields, SkyField, testing::ValuesIn(Table), [](const testing::TestParamInfo<TFloors> &Info) {
    std::string Name = NameOf(Info.param.Kind);
    std::replace(Name.begin(), Name.end(), '-', '_');
    return Name;
});

// Every field's samples and truth, to the last bit, as kept here: fixtures made on another
// processor or with another maths library are the same fields.
TEST(SkyFields, SameBytesOnEveryProcessor)
{
    QCryptographicHash Hash(QCryptographicHash::Sha1);
    for (const TFloors &Row : Table) {
        const TSkyField F = MakeSkyField(Row.Kind);
        for (const TSkyStar &T : F.Stars)
            for (const double Value : {T.X, T.Y, T.Height})
                Hash.addData(QByteArrayView(reinterpret_cast<const char *>(&Value), sizeof Value));
        for (const std::vector<double> *Values : {&F.Observed, &F.Starless})
            Hash.addData(QByteArrayView(reinterpret_cast<const char *>(Values->data()),
                                        qsizetype(Values->size() * sizeof(double))));
    }
    EXPECT_EQ(Hash.result().toHex().toStdString(), "21c167cfbfdb1dc40cf6112327cdda0758ff20a3");
}

} // namespace

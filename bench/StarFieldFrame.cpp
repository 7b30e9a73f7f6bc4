// A star field with a known truth, written as a 16-bit FITS file, for bench/stars-bench, and
// its stars as TRUTH.csv (x,y,peak in FITS coordinates: the first pixel's centre at 1,1, rows
// from the bottom):
//   star_field_frame OUT.fits WIDTH HEIGHT STARS SEED [TRUTH.csv]
#include "PictureFile.h"
#include "StarField.h"

#include <QFile>
#include <QString>
#include <cstdio>
#include <cstdlib>

int main(int Count, char **Arguments)
{
    if (Count < 5) {
        std::fprintf(stderr, "usage: star_field_frame OUT.fits WIDTH HEIGHT STARS [SEED [TRUTH.csv]]\n");
        return 2;
    }
    TStarFieldOptions Options;
    Options.Width = std::atoi(Arguments[2]);
    Options.Height = std::atoi(Arguments[3]);
    if (Count > 5)
        Options.Seed = unsigned(std::atoi(Arguments[5]));
    const TStarField Field = MakeStarField(Options, RandomStars(Options, std::atoi(Arguments[4])));
    PictureHolder Picture = Field.Picture();
    WritePictureFile(Picture, QString::fromLocal8Bit(Arguments[1]));
    if (Count > 6) {
        QFile Truth(QString::fromLocal8Bit(Arguments[6]));
        if (!Truth.open(QIODevice::WriteOnly))
            return 1;
        Truth.write("x,y,peak\n");
        for (const TTrueStar &Star : Field.Stars)
            Truth.write(QByteArray::number(Star.X + 1, 'f', 3) + ',' + QByteArray::number(Options.Height - Star.Y, 'f', 3)
                        + ',' + QByteArray::number(Star.Peak, 'f', 1) + '\n');
    }
    return 0;
}

// A star field with a known truth, written as a 16-bit FITS file, for bench/stars-bench:
//   star_field_frame OUT.fits WIDTH HEIGHT STARS [SEED]
#include "PictureFile.h"
#include "StarField.h"

#include <QString>
#include <cstdio>
#include <cstdlib>

int main(int Count, char **Arguments)
{
    if (Count < 5) {
        std::fprintf(stderr, "usage: star_field_frame OUT.fits WIDTH HEIGHT STARS [SEED]\n");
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
    return 0;
}

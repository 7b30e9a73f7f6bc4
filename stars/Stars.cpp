#include "Stars.h"

TStarCatalogue FindStars(const PictureHolder &Picture, double)
{
    return {Picture.Width(), Picture.Height(), {}};
}

std::vector<int> EveryStar(const TStarCatalogue &) { return {}; }
std::vector<int> StarsInBox(const TStarCatalogue &, const TRect &) { return {}; }
std::vector<int> NearestStar(const TStarCatalogue &, double, double, double) { return {}; }

TStarsDone ReduceWholeStars(PictureHolder &, const TStarCatalogue &, const std::vector<int> &, int, double)
{
    return {};
}

std::vector<float> StarMask(const TStarCatalogue &Catalogue)
{
    return std::vector<float>(std::size_t(Catalogue.Width) * std::size_t(Catalogue.Height));
}

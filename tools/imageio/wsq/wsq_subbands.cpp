#include "imageio/wsq/wsq_subbands.h"

namespace talvik::io::wsq {

namespace {

struct Halves {
    int first;
    int second;
};

// An odd length gives its extra sample to the first half, or to the second
// when the first is the high-pass one.
Halves halve(int length, bool shortFirst) {
    const int first = shortFirst ? length / 2 : (length + 1) / 2;
    return {first, length - first};
}

// Writes the four quarters of `r` (top left, top right, bottom left,
// bottom right) to out[0..3], or the first three only.
void quarter(const Region& r, Halves across, Halves down, Region* out, int count) {
    const Region parts[4] = {
        {r.x, r.y, across.first, down.first},
        {r.x + across.first, r.y, across.second, down.first},
        {r.x, r.y + down.first, across.first, down.second},
        {r.x + across.first, r.y + down.first, across.second, down.second},
    };
    for (int i = 0; i < count; ++i) {
        out[i].x = parts[i].x;
        out[i].y = parts[i].y;
        out[i].width = parts[i].width;
        out[i].height = parts[i].height;
    }
}

// Sixteen subbands in a region: its quarters, each quartered again. The
// flags put the short half first in the region's own split; inside the
// right and the lower quarters the short half comes first too.
void sixteen(std::array<Region, 64>& bands, int start, const Region& r, bool shortFirstDown,
             bool shortFirstAcross) {
    const Halves across = halve(r.width, shortFirstAcross);
    const Halves down = halve(r.height, shortFirstDown);
    Region quarters[4];
    quarter(r, across, down, quarters, 4);
    for (int q = 0; q < 4; ++q) {
        const bool right = q == 1 || q == 3;
        const bool lower = q == 2 || q == 3;
        quarter(quarters[q], halve(quarters[q].width, right), halve(quarters[q].height, lower),
                &bands[start + 4 * q], 4);
    }
}

}  // namespace

Subbands layoutSubbands(int width, int height) {
    Subbands s;
    std::array<Region, 20>& j = s.joins;
    for (int node : {2, 4, 7, 9, 11, 13, 16, 18}) j[node].highFirstInRows = true;
    for (int node : {3, 5, 8, 9, 12, 13, 17, 18}) j[node].highFirstInColumns = true;

    // Splits a join region into its children; the region in slot 4 has its
    // high-pass columns first and the one in slot 5 its high-pass rows.
    const auto split = [&j](int node, const Region& area, int firstChild, int children) {
        j[node].x = area.x;
        j[node].y = area.y;
        j[node].width = area.width;
        j[node].height = area.height;
        quarter(j[node], halve(area.width, node == 4), halve(area.height, node == 5), &j[firstChild],
                children);
    };
    split(0, Region{0, 0, width, height}, 1, 3);  // the fourth quarter is never coded
    const Halves across = halve(j[1].width, false);
    const Halves down = halve(j[1].height, false);
    split(4, Region{across.first, 0, across.second, down.first}, 6, 4);
    split(5, Region{0, down.first, across.first, down.second}, 10, 4);
    split(14, Region{0, 0, across.first, down.first}, 15, 4);
    j[19].x = 0;
    j[19].y = 0;
    j[19].width = (j[15].width + 1) / 2;
    j[19].height = (j[15].height + 1) / 2;

    // Later groups overwrite the first subband of earlier ones, which is
    // split further.
    sixteen(s.bands, 3, j[14], false, false);
    sixteen(s.bands, 19, j[4], false, true);
    sixteen(s.bands, 48, j[0], false, false);
    sixteen(s.bands, 35, j[5], true, false);
    quarter(j[19], halve(j[19].width, false), halve(j[19].height, false), &s.bands[0], 4);
    return s;
}

}  // namespace talvik::io::wsq

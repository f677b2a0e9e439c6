#pragma once
// What the engine does to a crop's ink before it reads: red ink taken out, and the look
// with only the darkest ink.
#include <QImage>

// True unless the image is grey or black and white by its format.
bool is_colour(const QImage& image);

// Red ink taken out of a colour image: red pixels, and the greyish rims a scan's JPEG
// leaves around red strokes, take the paper's colour, keeping only the darkness the red
// channel sees beyond what red ink explains (black pressed over a seal stays dark).
// Pixels that are not red are unchanged; grey and black-and-white images come back
// as they are.
QImage without_red_ink(const QImage& rgb);

// The image in grey with its levels stretched: anything lighter than `share` of the way
// from its darkest ink to its paper turns white, darker greys are spread over the whole
// range. A grey stamp or a seal's ring over black text goes. A null image when there is
// no clear ink on clear paper to tell apart. 0.6 reads the accuracy corpus best (0.5 and
// 0.7 lose stamps and thin strokes).
constexpr double DARK_INK_SHARE = 0.6;
QImage darkest_ink_only(const QImage& rgb, double share = DARK_INK_SHARE);

#pragma once
// Which quarter turn makes a page upright, found from the page itself: the writing
// direction of its text layer, or, for a scan, the shape of the lines the detector finds
// in the page's corners and what the direction classifier says of them. Regions are read
// on the page turned that way in memory; the file is not changed.
#include "document/page_text.h"
#include "ocr/ocr_engine.h"

#include <QImage>
#include <QList>

class Document;

// A turn is trusted only when this many lines were judged and this share of them agrees.
constexpr int ORIENT_MIN_LINES = 3;
constexpr double ORIENT_MIN_SHARE = 0.7;
// The corners looked at: squares of this side (or the page's short side when smaller),
// where title blocks sit; each is read at the detector's own size limit.
constexpr double ORIENT_TILE_MM = 240;

// The clockwise turn (0, 90, 180, 270) the votes call for; 0 when they are too few or do
// not agree well enough.
int turn_from_votes(const DirectionVotes& votes);

// The clockwise turn that makes most characters of a text layer run left to right; 0 for
// no characters or no clear majority.
int turn_from_text_direction(const QList<PageChar>& chars);

// The votes of the four corners of page `page` as displayed (its rotation in force); a
// picture's page by image_votes.
DirectionVotes scan_page_votes(const Document& doc, int page, OcrEngine& engine);

// The votes of the four corners of a picture; `pixels_per_mm` 0 when it records no
// resolution (the corners are then half its short side).
DirectionVotes image_votes(const QImage& image, double pixels_per_mm, OcrEngine& engine);

#pragma once
// Which of two reads of one crop to keep: the first, or the second look made with only the
// darkest ink (OcrEngineConfig::second_look_below says when there is one).
#include "ocr/ocr_engine.h"

// The lowest line score of a read; 0 when it found no line.
double least_score(const OcrResult& r);

// A second look that only adds characters to the first is taken when its least sure line
// scored this.
constexpr double SEES_MORE_FROM = 0.85;

// `again` when it only adds characters to `first` (blanks and line breaks aside: a wider
// gap is not more seen), not only dots, commas or colons (specks read as marks), with its
// least sure line at SEES_MORE_FROM or more; or when its least sure line is surer than the
// first's, a line of `first` that both recognisers read alike counting as sure as the two
// together (OcrBox::agreed_score), and it differs in more than marks (a read that lost
// 、 # - , did not see better); then lines of `first` it has nothing on are put back in
// their place with their scores. Else `first`. The times are the two reads' sum.
OcrResult kept_read(OcrResult first, OcrResult again);

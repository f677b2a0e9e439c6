#pragma once
// The widths of punctuation in a recognised line. The recogniser gives brackets,
// colons and commas mostly in their ASCII forms, whatever the page shows; Chinese
// text sets them full-width, Latin text half-width, and a name must carry what the
// page shows.
#include <QString>

// `line` with its punctuation set to the width of its context:
// - a bracket pair (either width, paired by nesting; an unpaired one stands alone) is
//   full-width when it encloses an ideograph, or when it stands alone beside one;
//   otherwise half-width;
// - ":", ",", ";", "!" and "?" after an ideograph or full-width punctuation are full-
//   width, "：" "，" "；" "！" "？" after a Latin letter or digit half-width;
// - a single space between an ideograph and full-width punctuation goes;
// - a lone dash "—" or "－" between Chinese characters or brackets is the numeral 一,
//   which the recogniser takes for one.
QString punctuation_by_context(const QString& line);

// `text` without the single blanks between a Chinese character and full-width punctuation:
// Chinese text sets none there. Also where the detector cut one line into two boxes at a
// bracket's or colon's own white ("楼梯详图" + "（续）"), which are joined by a blank.
QString without_blanks_beside_fullwidth(const QString& text);

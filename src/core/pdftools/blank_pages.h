#pragma once
#include <QList>

// A page is blank when it has no embedded text and more than 99.85 % of its rendered
// pixels are white.
inline constexpr double BLANK_WHITE_SHARE = 0.9985;
// Grey level (mean of R, G, B, 0..255) above which a pixel counts as white.
inline constexpr int BLANK_WHITE_THRESHOLD = 220;
// Render scale for the white-share test.
inline constexpr double BLANK_RENDER_SCALE = 4.5;

// `text_length`: characters of the page text with surrounding white space removed.
bool is_blank_page(int text_length, double white_share);

// Maximal runs of consecutive non-blank pages, as 1-based page numbers in page order.
// Blank pages belong to no run; several blank pages in a row separate like one; blank
// pages at either end are dropped; all blank gives no run.
QList<QList<int>> group_non_blank_pages(const QList<bool>& blank);

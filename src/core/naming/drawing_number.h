#pragma once
#include <QString>

// Reduces one region's text to the line that looks most like a drawing number
// (letters, digits and "-" together first), tidies its dots and hyphens and
// upper-cases it. Whitespace-only text gives the empty text.
QString extract_drawing_number(const QString& text);

#include "ocr/line_rebuild.h"

#include <QStringList>
#include <cmath>

QList<OcrItem> ocr_items_from_result(const OcrResult& result)
{
    QList<OcrItem> items;
    items.reserve(result.boxes.size());
    for (const OcrBox& b : result.boxes)
        items.append(OcrItem{b.points, b.text, b.score});
    return items;
}

namespace {

// Mean y of the corners; a box without four corners counts as centre 0.
double vertical_centre(const QList<QPointF>& box)
{
    if (box.size() < 4)
        return 0;
    double sum = 0;
    for (const QPointF& p : box)
        sum += p.y();
    return sum / double(box.size());
}

}  // namespace

QString extract_text_from_ocr_result(const QList<OcrItem>& items, double threshold)
{
    QStringList lines;
    QStringList current;
    double reference = 0;
    for (const OcrItem& item : items) {
        // One space between items and none doubled inside them: a name built from
        // the text must not carry runs of blanks.
        const QString text = item.text.simplified();
        if (text.isEmpty())
            continue;
        const double centre = vertical_centre(item.box);
        if (current.isEmpty()) {
            reference = centre;
        } else if (std::abs(centre - reference) >= threshold) {
            lines.append(current.join(QLatin1Char(' ')));
            current.clear();
            reference = centre;
        }
        current.append(text);
    }
    if (!current.isEmpty())
        lines.append(current.join(QLatin1Char(' ')));
    return lines.join(QLatin1Char('\n'));
}

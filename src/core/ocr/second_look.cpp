#include "ocr/second_look.h"

#include <QPolygonF>

#include <algorithm>
#include <utility>

namespace {

// The text's letters, digits and spaces: what is left when punctuation and symbols go.
QString without_marks(const OcrResult& r)
{
    QString out;
    for (const OcrBox& b : r.boxes) {
        for (const QChar ch : b.text) {
            if (ch.isLetterOrNumber() || ch.isSpace())
                out += ch;
        }
        out += QLatin1Char('\n');
    }
    return out;
}

// The characters read, without blanks or line breaks: a blank, or a line cut in two, is
// where a gap looked wider, not something more seen.
QString all_text(const OcrResult& r)
{
    QString out;
    for (const OcrBox& b : r.boxes)
        for (const QChar ch : b.text)
            if (!ch.isSpace())
                out += ch;
    return out;
}

// `b` is `a` with characters put in, and something in them is more than a speck: dots,
// commas and colons also come from the paper's specks and a cell's edge, a hyphen, a
// letter or a stroke of 二 do not.
bool adds_more_than_specks(const QString& a, const QString& b)
{
    if (a.size() >= b.size())
        return false;
    static const QString specks = QStringLiteral(".,:;'`·、。，：；");
    qsizetype j = 0;
    bool more = false;
    for (qsizetype i = 0; i < b.size(); ++i) {
        if (j < a.size() && b[i] == a[j])
            ++j;
        else
            more = more || !specks.contains(b[i]);
    }
    return j == a.size() && more;
}

double centre_y(const OcrBox& b)
{
    double sum = 0;
    for (const QPointF& p : b.points)
        sum += p.y();
    return b.points.isEmpty() ? 0 : sum / double(b.points.size());
}

std::pair<double, double> y_span(const OcrBox& b)
{
    const QRectF box = QPolygonF(b.points).boundingRect();
    return {box.top(), box.bottom()};
}

// Lines of `first` that `again` has nothing on (no line sharing half its height) put back
// in their place: the look with only the darkest ink also loses a whole line of lighter
// text above a bold code, and a name without it would look sure. Put back, the line brings
// its doubt with it.
void put_back_lost_lines(OcrResult& again, const OcrResult& first)
{
    // Lines come top down, or bottom up from an upside-down crop; the first read tells which.
    const auto in_order = [](const OcrResult& r, bool down) {
        for (qsizetype i = 1; i < r.boxes.size(); ++i)
            if ((centre_y(r.boxes[i]) < centre_y(r.boxes[i - 1])) == down)
                return false;
        return true;
    };
    const bool down = first.boxes.size() < 2 || centre_y(first.boxes[0]) <= centre_y(first.boxes[1]);
    if (!in_order(first, down) || !in_order(again, down))
        return;
    for (const OcrBox& lost : first.boxes) {
        const auto [top, bottom] = y_span(lost);
        bool covered = false;
        for (const OcrBox& b : again.boxes) {
            const auto [t, u] = y_span(b);
            covered = covered || std::min(bottom, u) - std::max(top, t) > 0.5 * std::min(bottom - top, u - t);
        }
        if (covered)
            continue;
        qsizetype at = 0;
        while (at < again.boxes.size() && (centre_y(again.boxes[at]) < centre_y(lost)) == down)
            ++at;
        again.boxes.insert(at, lost);
    }
}

// The lowest of `sure(box)` over the boxes; 0 when there is none.
template <typename Sure>
double least_of(const OcrResult& r, Sure sure)
{
    double least = 1.0;
    for (const OcrBox& b : r.boxes)
        least = std::min(least, sure(b));
    return r.boxes.isEmpty() ? 0.0 : least;
}

// The least sure line, where a line both recognisers read alike counts as sure as the two
// together: a second look that reads such a line otherwise, a little surer, is one model's
// word against two (消防喷洒, read alike at 0.904 and 0.890, was taken as 喷酒 at 0.954).
double least_weighed(const OcrResult& r)
{
    return least_of(r, [](const OcrBox& b) { return std::max(b.score, b.agreed_score); });
}

}  // namespace

double least_score(const OcrResult& r)
{
    return least_of(r, [](const OcrBox& b) { return b.score; });
}

OcrResult kept_read(OcrResult first, OcrResult again)
{
    const double det_s = first.det_s + again.det_s, cls_s = first.cls_s + again.cls_s;
    const double rec_s = first.rec_s + again.rec_s;
    const bool sees_more = !again.empty() && least_score(again) >= SEES_MORE_FROM
        && adds_more_than_specks(all_text(first), all_text(again));
    const bool surer
        = !again.empty() && least_score(again) > least_weighed(first) && without_marks(again) != without_marks(first);
    OcrResult kept;
    if (sees_more || surer) {
        kept = std::move(again);
        put_back_lost_lines(kept, first);
    } else {
        kept = std::move(first);
    }
    kept.det_s = det_s;
    kept.cls_s = cls_s;
    kept.rec_s = rec_s;
    return kept;
}

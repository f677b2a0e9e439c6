// How wide the gaps between neighbouring characters of a text line are, in ems of the
// font size, on real PDFs: the measurement behind SPACE_GAP_SHARE (core/document/page_text.h).
//
//   velmora_text_gaps [--producers DIR] [--show LO HI] [PDF ...]
//   velmora_text_gaps --dump PDF   (every character of the first page as the region reading gets it)
//
// --producers DIR writes the title-block sheets of tests/fixtures/make_text_pdfs.py
// (reportlab, cairo, /Rotate 90, and QPdfWriter) into DIR and measures them too.
// Neighbours are characters following each other in content order on one baseline
// (within 0.4 em), moving forward along the line. A gap with a blank character in it
// is a word gap the PDF marks itself; the others are letter gaps, or word gaps of
// writers that place words apart without a blank (TeX). A box without width ends one
// em after its origin, as the region reading assumes.
#include "support/producer_pdfs.h"
#include "document/pdf_document.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <cmath>
#include <cstdio>

namespace {

const QList<double> kEdges = {-1e9, 0.0, 0.05, 0.1, 0.15, 0.2, 0.25, 0.3, 0.4, 0.6, 1e9};

struct Histogram {
    QList<int> counts = QList<int>(kEdges.size() - 1, 0);
    double min = 1e9, max = -1e9;
    int total = 0;
    void add(double v)
    {
        for (qsizetype i = 0; i + 1 < kEdges.size(); ++i)
            if (v >= kEdges[i] && v < kEdges[i + 1])
                ++counts[i];
        min = std::min(min, v);
        max = std::max(max, v);
        ++total;
    }
};

void print(const QString& label, const Histogram& h)
{
    QString line = label.leftJustified(44) + QStringLiteral(" n=%1").arg(h.total, 6);
    for (qsizetype i = 0; i + 1 < kEdges.size(); ++i)
        line += QStringLiteral(" %1").arg(h.counts[i], 6);
    if (h.total)
        line += QStringLiteral("   min %1 max %2").arg(h.min, 0, 'f', 3).arg(h.max, 0, 'f', 3);
    std::printf("%s\n", line.toUtf8().constData());
}

double dot(QPointF a, QPointF b)
{
    return a.x() * b.x() + a.y() * b.y();
}

// --show LO HI: every gap in [LO, HI) ems is printed with the text around it.
double g_show_lo = 1, g_show_hi = 0;

QString context(const QList<PageChar>& chars, qsizetype at)
{
    QString s;
    for (qsizetype i = std::max<qsizetype>(0, at - 8); i < std::min(chars.size(), at + 8); ++i) {
        if (i == at)
            s += QStringLiteral("|");
        const char32_t c = chars[i].code;
        s += QString::fromUcs4(&c, 1);
    }
    return s;
}

void survey(const QString& path, Histogram& marked, Histogram& unmarked)
{
    const PdfDocument doc = PdfDocument::open(path);
    for (int page = 0; page < doc.page_count(); ++page) {
        const QList<PageChar> chars = doc.page_chars(page);
        const PageChar* prev = nullptr;
        bool blank = false;
        for (qsizetype i = 0; i < chars.size(); ++i) {
            const PageChar& c = chars[i];
            if (c.code < 0x10000 && QChar(char16_t(c.code)).isSpace()) {
                blank = prev != nullptr;
                continue;
            }
            if (prev && dot(prev->dir, c.dir) > 0.98 && c.size > 0) {
                const QPointF up(c.dir.y(), -c.dir.x());
                const double em = std::max(prev->size, c.size);
                const bool same_line = std::abs(dot(c.origin - prev->origin, up)) <= 0.4 * std::min(prev->size, c.size);
                const bool degenerate_prev = prev->end - prev->start <= 1e-3 * prev->size;
                const bool degenerate = c.end - c.start <= 1e-3 * c.size;
                const double prev_end = degenerate_prev ? dot(prev->origin, prev->dir) + prev->size : prev->end;
                const double start = degenerate ? dot(c.origin, c.dir) : c.start;
                if (same_line && start >= dot(prev->origin, prev->dir)) {
                    const double gap = (start - prev_end) / em;
                    (blank ? marked : unmarked).add(gap);
                    if (gap >= g_show_lo && gap < g_show_hi)
                        std::printf("%.3f em, %.1f pt: %s\n", gap, em, context(chars, i).toUtf8().constData());
                }
            }
            prev = &c;
            blank = false;
        }
    }
}

// Code, origin, size and box along the writing direction of every character of page 1.
void dump(const QString& path)
{
    const PdfDocument doc = PdfDocument::open(path);
    for (const PageChar& c : doc.page_chars(0)) {
        const char32_t code = c.code;
        std::printf("U+%04X %s  origin %.2f,%.2f  size %.2f  box %.2f..%.2f  part %d/%d\n", unsigned(code),
                    QString::fromUcs4(&code, 1).toUtf8().constData(), c.origin.x(), c.origin.y(), c.size, c.start,
                    c.end, c.part, c.parts);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QList<std::pair<QString, QStringList>> sets;  // label, files
    if (args.size() == 2 && args[0] == QLatin1String("--dump")) {
        dump(args[1]);
        return 0;
    }
    const qsizetype show = args.indexOf(QStringLiteral("--show"));
    if (show >= 0 && show + 2 < args.size()) {
        g_show_lo = args[show + 1].toDouble();
        g_show_hi = args[show + 2].toDouble();
        args.remove(show, 3);
    }
    const qsizetype p = args.indexOf(QStringLiteral("--producers"));
    if (p >= 0 && p + 1 < args.size()) {
        const QString dir = args[p + 1];
        args.remove(p, 2);
        fixtures::run_text_pdf_script({dir, QStringLiteral("--corpus"), QStringLiteral("4")});
        const auto layout = fixtures::read_layout(dir);
        QMap<QString, QStringList> by_producer;
        for (const auto& g : layout["groups"]) {
            const QString producer = QString::fromStdString(g["producer"].get<std::string>());
            const QSizeF page(g["page"][0].get<double>(), g["page"][1].get<double>());
            for (const auto& f : g["files"]) {
                const QString file = QString::fromStdString(f["file"].get<std::string>());
                by_producer[producer].append(file);
                if (producer == QStringLiteral("reportlab")) {
                    const QString qt = QDir(dir).filePath(QStringLiteral("qt_") + QFileInfo(file).fileName());
                    fixtures::draw_items_pdf(qt, page, f["items"]);
                    by_producer[QStringLiteral("qt")].append(qt);
                }
            }
        }
        for (auto it = by_producer.begin(); it != by_producer.end(); ++it)
            sets.append({it.key(), it.value()});
    }
    for (const QString& file : args)
        sets.append({QFileInfo(file).fileName(), {file}});

    QString head = QStringLiteral("gap in em: blank between?").leftJustified(44) + QStringLiteral("         ");
    for (qsizetype i = 0; i + 1 < kEdges.size(); ++i)
        head += QStringLiteral(" %1").arg(i + 2 == kEdges.size() ? QStringLiteral(">=%1").arg(kEdges[i])
                                                                  : QStringLiteral("<%1").arg(kEdges[i + 1]),
                                          6);
    std::printf("%s\n", head.toUtf8().constData());
    for (const auto& [label, files] : sets) {
        Histogram marked, unmarked;
        for (const QString& f : files)
            survey(f, marked, unmarked);
        print(label + QStringLiteral(": with a blank"), marked);
        print(label + QStringLiteral(": no blank"), unmarked);
    }
    return 0;
}

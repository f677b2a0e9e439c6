// Text lines of PDFs made by other programs, each drawn as a region, read as pdftotext reads
// them: LibreOffice and Ghostscript invoices (tests/fixtures/text_layer, with pdftotext's line
// boxes and texts in lines.json, written by bench/text_lines.py --write) and a page written
// here by hand with TJ kerning, ligature glyphs mapped to several characters and mixed sizes.
#include "document/page_text.h"
#include "document/pdf_document.h"
#include "support/fixtures.h"

#include <QFile>
#include <QRawFont>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

Q_DECLARE_METATYPE(PageChar)
Q_DECLARE_METATYPE(QList<PageChar>)

namespace {

using Json = nlohmann::ordered_json;

const QString kFixtures = QStringLiteral(VELMORA_FIXTURES_DIR "/text_layer");

// A one-page PDF (595 x 842) drawing `content` with /F1 Helvetica, /F2 Times-Roman whose codes
// 1-4 are the ligature glyphs fi, fl, ff, ffi mapped to their letters, /F3 Helvetica-Bold.
// The fonts are not embedded: the reader's own base fonts draw them.
void write_hand_written_pdf(const QString& path, const QByteArray& content)
{
    const QByteArray to_unicode = "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                                  "/CMapName /Lig-UCS def /CMapType 2 def\n"
                                  "1 begincodespacerange <00> <FF> endcodespacerange\n"
                                  "4 beginbfchar <01> <00660069> <02> <0066006C> <03> <00660066> <04> <006600660069>"
                                  " endbfchar\n"
                                  "1 beginbfrange <20> <7E> <0020> endbfrange\n"
                                  "endcmap CMapName currentdict /CMap defineresource pop end end\n";
    const QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R"
        " /Resources << /Font << /F1 5 0 R /F2 6 0 R /F3 8 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /ToUnicode 7 0 R"
        " /Encoding << /Type /Encoding /BaseEncoding /WinAnsiEncoding /Differences [1 /fi /fl /ff /ffi] >> >>",
        "<< /Length " + QByteArray::number(to_unicode.size()) + " >>\nstream\n" + to_unicode + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>",
    };
    fixtures::write_raw_pdf(path, objects);
}

// A one-page PDF drawing `content` with /F1, the TrueType font `ttf` embedded whole, whose
// /Widths give the font's own advances except `wider` (code, extra thousandths of an em):
// a writer that places glyphs by other metrics than the embedded font's.
void write_widths_pdf(const QString& path, const QString& ttf, const QByteArray& content, const QMap<char, int>& wider)
{
    const QByteArray font = fixtures::read_bytes(ttf);
    const QRawFont raw(ttf, 1000, QFont::PreferNoHinting);
    QByteArray widths = "[";
    for (char code = 32; code < 127; ++code) {
        const QList<quint32> glyphs = raw.glyphIndexesForString(QString(QLatin1Char(code)));
        const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
        widths += QByteArray::number(qRound(advances.value(0).x()) + wider.value(code, 0)) + ' ';
    }
    widths += "]";
    fixtures::write_raw_pdf(path, {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
        "<< /Type /Font /Subtype /TrueType /BaseFont /Embedded /FirstChar 32 /LastChar 126 /Widths " + widths
            + " /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>",
        "<< /Type /FontDescriptor /FontName /Embedded /Flags 32 /FontBBox [-1000 -300 2000 1000] /ItalicAngle 0"
        " /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 7 0 R >>",
        "<< /Length " + QByteArray::number(font.size()) + " /Length1 " + QByteArray::number(font.size())
            + " >>\nstream\n" + font + "\nendstream",
    });
}

// A character of `size` points with its origin at (x, y), writing to the right.
PageChar ch(char32_t code, double x, double y, double size, double width)
{
    PageChar c;
    c.code = code;
    c.origin = QPointF(x, y);
    c.size = size;
    c.start = x;
    c.end = x + width;
    return c;
}

// Characters of `text` side by side from (x, y), each `advance` wide.
QList<PageChar> run(const QString& text, double x, double y, double size, double advance)
{
    QList<PageChar> out;
    for (char32_t code : text.toUcs4()) {
        out.append(ch(code, x, y, size, advance));
        x += advance;
    }
    return out;
}

// The characters of one glyph standing for `letters`, at (x, y), `width` wide.
QList<PageChar> ligature(const QString& letters, double x, double y, double size, double width)
{
    QList<PageChar> out;
    const QList<uint> codes = letters.toUcs4();
    for (qsizetype k = 0; k < codes.size(); ++k) {
        PageChar c = ch(char32_t(codes[k]), x, y, size, width);
        c.part = int(k);
        c.parts = int(codes.size());
        out.append(c);
    }
    return out;
}

}  // namespace

class TestTextLayerProducers : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString hand_;

private slots:
    void initTestCase();
    void lines_of_other_producers_data();
    void lines_of_other_producers();
    void hand_written_lines_data();
    void hand_written_lines();
    void page_widths_over_the_fonts_own();
    void glyph_rules_data();
    void glyph_rules();
};

void TestTextLayerProducers::initTestCase()
{
    QVERIFY(dir_.isValid());
    // Baselines (PDF y, up) 760, 736, ...; the y of a line's top edge below is 842 - y - size.
    const QByteArray content =
        // Capitals kerned against the next letter, words set apart by TJ numbers alone.
        "BT /F1 12 Tf 72 760 Td [(F) 80 (actuurnummer:) -278 (2024-0117)] TJ ET\n"
        "BT /F1 12 Tf 72 736 Td [(K) 60 (lantnummer) -600 (88213) -250 (AV) 80 (A) 120 (T)] TJ ET\n"
        "BT /F1 12 Tf 72 712 Td [(W) 60 (ij) -30 (n) -278 (V) 70 (olvo)] TJ ET\n"
        // Ligature glyphs: fi, ff, fl, ffi, each mapped to its letters.
        "BT /F2 12 Tf 72 688 Td [(Wi\001 16 Thuiskopiehe\003ing A\002everadres o\004cieel)] TJ ET\n"
        // A closing bracket set a little apart, without a blank.
        "BT /F1 12 Tf 72 664 Td [(\\(A4) -200 (\\)) -30 ( en \\(B) 60 (\\))] TJ ET\n"
        // A big amount beside a label set lower, and the body line above reaching over it.
        "BT /F1 10 Tf 72 630 Td (Montant du pr\351l\350vement:) Tj ET\n"
        "BT /F3 24 Tf 150 622 Td (29.99) Tj ET\n"
        "BT /F1 10 Tf 72 618 Td (par mois) Tj ET\n";
    hand_ = dir_.filePath(QStringLiteral("hand.pdf"));
    write_hand_written_pdf(hand_, content);
}

void TestTextLayerProducers::lines_of_other_producers_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QRectF>("box");
    QTest::addColumn<QString>("expected");
    QFile f(kFixtures + QStringLiteral("/lines.json"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const Json lines = Json::parse(f.readAll().toStdString());
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        int n = 0;
        for (const Json& line : it.value()) {
            const Json& b = line["box"];
            const QRectF box(
                QPointF(b[0].get<double>(), b[1].get<double>()), QPointF(b[2].get<double>(), b[3].get<double>()));
            const QString text = QString::fromStdString(line["text"].get<std::string>());
            QTest::addRow("%s line %d: %s", it.key().c_str(), ++n, qPrintable(text))
                << kFixtures + QLatin1Char('/') + QString::fromStdString(it.key()) << box << text;
        }
    }
}

void TestTextLayerProducers::lines_of_other_producers()
{
    QFETCH(QString, file);
    QFETCH(QRectF, box);
    QFETCH(QString, expected);
    const PdfDocument doc = PdfDocument::open(file);
    QCOMPARE(doc.text_in_rect(0, box), expected);
}

void TestTextLayerProducers::hand_written_lines_data()
{
    QTest::addColumn<QRectF>("box");
    QTest::addColumn<QString>("expected");
    // Boxes as pdftotext gives them: from 0.718 em above the baseline to 0.207 em below.
    auto line = [](double baseline, double size, double right = 400) {
        return QRectF(QPointF(72, 842 - baseline - 0.718 * size), QPointF(right, 842 - baseline + 0.207 * size));
    };
    QTest::newRow("kerned capital, TJ word gap") << line(760, 12) << "Factuurnummer: 2024-0117";
    QTest::newRow("kerned capitals in a row") << line(736, 12) << "Klantnummer 88213 AVAT";
    QTest::newRow("kerns both ways inside a word") << line(712, 12) << "Wijn Volvo";
    QTest::newRow("ligatures mapped to several letters")
        << line(688, 12) << "Wifi 16 Thuiskopieheffing Afleveradres officieel";
    // Edges through the fi of "Wifi" (86.66 to 93.34): the glyph goes where its centre is.
    QTest::newRow("ligature centre inside")
        << QRectF(QPointF(72, 842 - 688 - 12), QPointF(90.5, 842 - 688 + 3)) << "Wifi";
    QTest::newRow("ligature centre outside")
        << QRectF(QPointF(72, 842 - 688 - 12), QPointF(89.5, 842 - 688 + 3)) << "Wi";
    QTest::newRow("closing brackets") << line(664, 12) << "(A4) en (B)";
    // The body line's end lies over the top of the big digits: each line's box holds the
    // middle of some glyphs of the other.
    QTest::newRow("body line over the big amount")
        << QRectF(QPointF(72, 204.82), QPointF(182.61, 214.07)) << "Montant du prélèvement:";
    QTest::newRow("big amount") << QRectF(QPointF(150, 202.768), QPointF(210.048, 224.968)) << "29.99";
    QTest::newRow("line below") << QRectF(QPointF(72, 216.82), QPointF(110.34, 226.07)) << "par mois";
    // A region drawn around all of it reads every line; the amount, set 4 pt above the
    // line below, is read after it.
    QTest::newRow("all three lines") << QRectF(QPointF(70, 200), QPointF(215, 228))
                                     << "Montant du prélèvement:\npar mois 29.99";
}

void TestTextLayerProducers::hand_written_lines()
{
    QFETCH(QRectF, box);
    QFETCH(QString, expected);
    const PdfDocument doc = PdfDocument::open(hand_);
    QCOMPARE(doc.text_in_rect(0, box), expected);
}

void TestTextLayerProducers::page_widths_over_the_fonts_own()
{
    // Capitals kerned against the next letter in a font whose /Widths are wider than the
    // embedded font's own advances: the next letter starts before the page's advance ends,
    // after the font's own. The gap is measured from the page's advance.
    const QString ttf = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (!QFileInfo::exists(ttf))
        QSKIP("DejaVu Sans is not installed");
    const QString path = dir_.filePath(QStringLiteral("widths.pdf"));
    write_widths_pdf(path, ttf,
        "BT /F1 12 Tf 72 760 Td [(F) 80 (actuurnummer) -300 (2024)] TJ ET\n"
        "BT /F1 12 Tf 72 736 Td [(K) 80 (lantnummer) -300 (88213)] TJ ET\n",
        {{'F', 250}, {'K', 250}});
    const PdfDocument doc = PdfDocument::open(path);
    QCOMPARE(doc.text_in_rect(0, QRectF(60, 70, 300, 16)), QStringLiteral("Factuurnummer 2024"));
    QCOMPARE(doc.text_in_rect(0, QRectF(60, 94, 300, 16)), QStringLiteral("Klantnummer 88213"));
}

void TestTextLayerProducers::glyph_rules_data()
{
    QTest::addColumn<QList<PageChar>>("chars");
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QString>("expected");
    const QRectF all(0, 0, 1000, 1000);

    QTest::newRow("ligature parts in their order") << run("Wi", 100, 100, 10, 5) + ligature("fi", 110, 100, 10, 5.6)
            + run(" 16", 115.6, 100, 10, 3) << all << "Wifi 16";
    // The same glyph drawn twice over itself: read once, letters and all.
    QTest::newRow("ligature drawn twice")
        << ligature("ffi", 100, 100, 10, 8) + ligature("ffi", 100.3, 100, 10, 8) << all << "ffi";
    QTest::newRow("ligature then the same letters")
        << ligature("ff", 100, 100, 10, 6) + run("ff", 106, 100, 10, 3) << all << "ffff";
    // Closing punctuation set apart without a blank stays with its word; a blank on the
    // page still counts.
    QTest::newRow("gap before a closing bracket") << run(QStringLiteral("(修改版"), 100, 100, 10, 10)
            + run(")", 142, 100, 10, 3) << all << QStringLiteral("(修改版)");
    QTest::newRow("blank before a closing bracket")
        << run("(A", 100, 100, 10, 5) + run(" ", 110, 100, 10, 3) + run(")", 113, 100, 10, 3) << all << "(A )";
    QTest::newRow("gap before a word after a bracket")
        << run("(A)", 100, 100, 10, 4) + run("B", 115, 100, 10, 6) << all << "(A) B";
    // A glyph twice the size with its baseline 3 pt off, over the end of a body line: it is
    // another line, not letters inside the words.
    QTest::newRow("big glyph over a body line")
        << run("vement", 100, 100, 10, 5) + run("29", 120, 103, 20, 11) << all << "vement\n29";
    // Beside the line, set a little lower, a big amount is read after it.
    QTest::newRow("big glyph beside a body line")
        << run("Total:", 100, 100, 10, 5) + run("29", 140, 103, 20, 11) << all << "Total: 29";
    // Footnote marks and formula indices (0.58 of the text's size, 0.4 em up or down) are
    // read in the line; a big amount half a body em off is not a script of it.
    QTest::newRow("superscript in the line")
        << run("decision,", 100, 100, 12, 6) + run("1", 154, 95.2, 6.96, 3.5) + run(" issued", 157.5, 100, 12, 6) << all
        << "decision,1 issued";
    QTest::newRow("subscript in the line")
        << run("H", 100, 100, 12, 8) + run("2", 108, 103, 7, 3.5) + run("O", 111.5, 100, 12, 8) << all << "H2O";
    QTest::newRow("big amount half an em off")
        << run("Total:", 100, 100, 10, 5) + run("29", 140, 105, 24, 13) << all << "Total:\n29";
    // A region drawn around the body line only: the big glyph over its end is not in it.
    QTest::newRow("region of the body line")
        << run("vement", 100, 100, 10, 5) + run("29", 120, 103, 20, 11) << QRectF(95, 92, 40, 10) << "vement";
}

void TestTextLayerProducers::glyph_rules()
{
    QFETCH(QList<PageChar>, chars);
    QFETCH(QRectF, rect);
    QFETCH(QString, expected);
    QCOMPARE(text_in_rect(chars, rect), expected);
}

QTEST_MAIN(TestTextLayerProducers)
#include "test_text_layer_producers.moc"

/*
 * Gets PDFs from two sources: a Python script run as a child process, and Qt drawing a JSON list
 * of lines and texts. read_layout parses a folder's layout.json, and draw_items_pdf works at 72
 * dpi without margins, so item coordinates are points from the top left. Failures to run, read or
 * open throw std::runtime_error; malformed JSON throws the library's own exception.
 */
#include "support/producer_pdfs.h"

#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>

#include <stdexcept>

#ifndef VELMORA_TESTS_DIR
#error "VELMORA_TESTS_DIR must name the tests folder"
#endif

namespace fixtures {

QStringList script_producers()
{
    return {QStringLiteral("reportlab"), QStringLiteral("cairo"), QStringLiteral("rotated")};
}

void run_text_pdf_script(const QStringList& args)
{
    const QString script = QDir(QStringLiteral(VELMORA_TESTS_DIR)).filePath(QStringLiteral("fixtures/make_text_pdfs.py"));
    // The system interpreter carries the system's reportlab and cairo packages.
    QString python = QStringLiteral("/usr/bin/python3");
    if (!QFileInfo(python).isExecutable())
        python = QStringLiteral("python3");
    QProcess p;
    // Merged so that the script's error text is part of the exception below.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(python, QStringList{script} + args);
    // A failed start, ten minutes passed, a crash and a non-zero exit all end here.
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error(("make_text_pdfs.py failed: " + p.errorString() + "\n"
                                  + QString::fromUtf8(p.readAll())).toStdString());
}

nlohmann::ordered_json read_layout(const QString& dir)
{
    QFile f(QDir(dir).filePath(QStringLiteral("layout.json")));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("no layout.json in " + dir.toStdString());
    const QByteArray bytes = f.readAll();
    return nlohmann::ordered_json::parse(bytes.constData(), bytes.constData() + bytes.size());
}

QRectF layout_rect(const nlohmann::ordered_json& r)
{
    // The order is x, y, width, height: [10, 20, 100, 15] reaches from 10 to 110 across and from
    // 20 to 35 down.
    return QRectF(r[0].get<double>(), r[1].get<double>(), r[2].get<double>(), r[3].get<double>());
}

void draw_items_pdf(const QString& path, QSizeF page_size, const nlohmann::ordered_json& items)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    writer.setPageSize(QPageSize(page_size, QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    // Declared after the writer, so it is destroyed first and finishes the page while the writer
    // still exists.
    QPainter p;
    if (!p.begin(&writer))
        throw std::runtime_error("cannot write " + path.toStdString());
    QFont font;
    font.setFamilies(text_font_families());
    font.setStyleStrategy(QFont::PreferNoShaping);
    for (const auto& it : items) {
        // Anything that is not a "line" is drawn as text.
        if (it["kind"] == "line") {
            p.setPen(QPen(Qt::black, it["width"].get<double>()));
            p.drawLine(QPointF(it["x1"].get<double>(), it["y1"].get<double>()),
                       QPointF(it["x2"].get<double>(), it["y2"].get<double>()));
        } else {
            // Pixel sizes are whole numbers: 10.5 becomes 11.
            font.setPixelSize(qRound(it["size"].get<double>()));
            p.setFont(font);
            p.setPen(Qt::black);
            // The position is the start of the baseline, not the text's top left corner.
            p.drawText(QPointF(it["x"].get<double>(), it["y"].get<double>()),
                       QString::fromStdString(it["text"].get<std::string>()));
        }
    }
}

}  // namespace fixtures

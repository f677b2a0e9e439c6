/*
 * Makes drawing sheets with known contents and times the commands that read them back. A sheet
 * depends only on its index: paint_sheet draws it, either straight into a PDF or through a
 * degraded raster image, and make_corpus records the number expected in each file. run_timed
 * measures one process; run_pipeline builds on it, writing the file list, running the script and
 * passing each line of output to the caller's Check. The files in the work folder have fixed
 * names, so runs sharing a folder must follow one another.
 */
#include "bench_corpus.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cstdio>

namespace bench {
const QSizeF kPage(595, 842);  // A4 in points
// Title-block value cells (points): the drawing name and the drawing number.
const QRectF kNameCell(377, 744, 196, 16);
const QRectF kNumberCell(377, 764, 196, 16);

// Flushed per line so that progress shows during long runs even when stdout is a pipe.
void out(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Index 7 gives 24 + 7 % 3 = 25 and so "VM-25-0007". The full index is part of it, so no two
// sheets share a number.
QString drawing_number(int i)
{
    return QStringLiteral("VM-%1-%2").arg(24 + i % 3).arg(i, 4, 10, QLatin1Char('0'));
}

// The five names repeat, and the index after them keeps the result unique: 7 gives "连接板 7".
QString drawing_name(int i)
{
    static const QStringList names = {QStringLiteral("支架总成"), QStringLiteral("底座"), QStringLiteral("连接板"),
                                      QStringLiteral("轴承座"), QStringLiteral("端盖")};
    return names[i % names.size()] + QStringLiteral(" %1").arg(i);
}

// A drawing sheet in points: frame, some geometry and notes, and the title block.
void paint_sheet(QPainter& p, int i)
{
    QFont font;
    font.setFamilies({QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC")});
    font.setStyleStrategy(QFont::PreferNoShaping);
    // A size in pixels follows the painter's scale, so the text fits its cells both at 72 dpi and
    // in the enlarged scan.
    font.setPixelSize(10);
    p.setFont(font);
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(QRectF(20, 20, 555, 802));
    p.drawEllipse(QPointF(300, 330), 120 + i % 40, 90);
    p.drawRect(QRectF(150, 250, 300, 160));
    p.drawLine(QPointF(100, 330), QPointF(500, 330));
    p.drawText(QPointF(40, 600), QStringLiteral("技术要求:"));
    p.drawText(QPointF(40, 616), QStringLiteral("1. 未注圆角 R2，未注倒角 C1。"));
    p.drawText(QPointF(40, 632), QStringLiteral("2. 去除毛刺，锐边倒钝。"));
    // Title block: rows of 20 points, labels left, values right.
    const QRectF block(335, 742, 240, 80);
    p.drawRect(block);
    // The lines fall at 762, 782 and 802, between the value cells, which span 744-760 and 764-780.
    for (int r = 1; r < 4; ++r)
        p.drawLine(QPointF(block.left(), block.top() + 20 * r), QPointF(block.right(), block.top() + 20 * r));
    p.drawLine(QPointF(375, block.top()), QPointF(375, block.top() + 40));
    font.setPixelSize(11);
    p.setFont(font);
    p.drawText(QRectF(337, 744, 36, 16), Qt::AlignVCenter, QStringLiteral("名称"));
    p.drawText(QRectF(337, 764, 36, 16), Qt::AlignVCenter, QStringLiteral("图号"));
    // Drawn into the same rectangles that the benches later read as regions, so moving a cell
    // moves both.
    p.drawText(kNameCell, Qt::AlignVCenter, drawing_name(i));
    p.drawText(kNumberCell, Qt::AlignVCenter, drawing_number(i));
    p.drawText(QRectF(337, 784, 236, 16), Qt::AlignVCenter, QStringLiteral("比例 1:1    材料 Q235"));
    p.drawText(QRectF(337, 804, 236, 16), Qt::AlignVCenter, QStringLiteral("Velmora 机械有限公司"));
}

namespace {
// Call it before a QPainter opens the writer. Without the zero margins the origin would leave the
// page corner and the cells would no longer match.
void begin_pdf(QPdfWriter& writer)
{
    writer.setPageSize(QPageSize(kPage, QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(72);  // painter units are points
}

}  // namespace

void make_text_sheet(const QString& path, int i)
{
    QPdfWriter writer(path);
    begin_pdf(writer);
    // Destroyed before writer, which completes the PDF.
    QPainter p(&writer);
    paint_sheet(p, i);
}

// Periods of 5 and 3 give 15 combinations before they repeat; index 7 gets no skew and quality 55.
ScanFlaws varied_flaws(int i)
{
    static const double skews[] = {-0.6, -0.3, 0, 0.3, 0.6};
    static const int qualities[] = {35, 55, 75};
    return ScanFlaws{skews[i % 5], qualities[i % 3]};
}

void make_scanned_sheet(const QString& path, int i, const ScanFlaws& flaws)
{
    const double scale = 200.0 / 72.0;
    // 1652 x 2338 pixels, the fractions cut off.
    QImage scan(int(kPage.width() * scale), int(kPage.height() * scale), QImage::Format_RGB32);
    scan.fill(QColor(242, 242, 238));
    {
        QPainter p(&scan);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        if (flaws.skew_degrees != 0) {
            const QPointF centre(kPage.width() / 2, kPage.height() / 2);
            // Moving the origin to the centre and back turns the sheet about its middle instead of
            // its top left corner.
            p.translate(centre);
            p.rotate(flaws.skew_degrees);
            p.translate(-centre);
        }
        paint_sheet(p, i);
    }
    QImage grey = scan.convertToFormat(QImage::Format_Grayscale8);
    // Seeded from the index, so a sheet gets the same specks each time it is made.
    QRandomGenerator rng(quint32(i) * 7919u + 1);
    for (int k = 0; k < 400; ++k)
        grey.setPixel(int(rng.bounded(grey.width())), int(rng.bounded(grey.height())), qRgb(90, 90, 90));
    if (flaws.jpeg_quality >= 0) {
        // The blocks and ringing of a JPEG stay in the page whatever the PDF stores.
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        grey.save(&buffer, "JPG", flaws.jpeg_quality);
        grey = QImage::fromData(jpeg, "JPG").convertToFormat(QImage::Format_Grayscale8);
    }
    QPdfWriter writer(path);
    begin_pdf(writer);
    QPainter p(&writer);
    // Stretched over the whole page, so the cells in points still fit the image.
    p.drawImage(QRectF(QPointF(0, 0), kPage), grey);
}

// Existing files are taken as they are. After a change to the drawing or the flaws, an old folder
// still holds the old sheets and has to be emptied.
Corpus make_corpus(const QString& dir, const QString& name, int n, bool scanned, bool flawed)
{
    QDir().mkpath(dir);
    Corpus c;
    c.name = name;
    for (int i = 0; i < n; ++i) {
        const QString path = QDir(dir).filePath(QStringLiteral("sheet_%1.pdf").arg(i, 5, 10, QLatin1Char('0')));
        if (!QFileInfo::exists(path)) {
            if (scanned)
                make_scanned_sheet(path, i, flawed ? varied_flaws(i) : ScanFlaws{});
            else
                make_text_sheet(path, i);
        }
        c.files.append(path);
        c.numbers.insert(path, drawing_number(i));
    }
    return c;
}

// Line breaks go too: "VM-24- 0003" becomes "VM-24-0003".
QString squeezed(QString s)
{
    s.remove(QRegularExpression(QStringLiteral("\\s")));
    return s;
}

bool have_time_command()
{
    return QFileInfo(QStringLiteral("/usr/bin/time")).isExecutable();
}

// Runs `program args` with stdout to `stdout_file`; wall time and peak resident memory.
Timing run_timed(const QString& program, const QStringList& args, const QString& stdout_file, const QString& work)
{
    Timing t;
    QProcess p;
    const QString rss_file = QDir(work).filePath(QStringLiteral("rss.txt"));
    // Otherwise a run that writes no figures would report those of the run before.
    QFile::remove(rss_file);
    if (have_time_command()) {
        p.setProgram(QStringLiteral("/usr/bin/time"));
        // Peak memory in kB, then user and system seconds. They go to a file of their own because
        // stderr is discarded.
        p.setArguments(QStringList{"-f", "%M %U %S", "-o", rss_file, program} + args);
    } else {
        p.setProgram(program);
        p.setArguments(args);
    }
    p.setStandardOutputFile(stdout_file);
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    p.start();
    // Waits without a limit. After a failed start the Timing keeps ok false and a rate of 0.
    if (!p.waitForFinished(-1)) {
        out(QStringLiteral("  failed to run %1: %2").arg(program, p.errorString()));
        return t;
    }
    t.seconds = double(clock.nsecsElapsed()) / 1e9;
    // Exit code 1 still counts as a completed run.
    t.ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() <= 1;
    QFile rss(rss_file);
    if (rss.open(QIODevice::ReadOnly)) {
        // After a non-zero exit, time writes a message line first, so only the last line is read.
        // "51200 1.50 0.25" gives 51200 kB and 1.75 s.
        const QList<QByteArray> v = rss.readAll().trimmed().split('\n').last().split(' ');
        if (v.size() == 3) {
            t.peak_kb = v[0].toLongLong();
            t.cpu_seconds = v[1].toDouble() + v[2].toDouble();
        }
    }
    return t;
}

// Left, top, width and height in whole points, "377,764,196,16" for the number cell; region_spec
// gives right and bottom edges instead.
QString points_spec(const QRectF& cell)
{
    const QRect r = cell.toRect();
    return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Per file: the region texts read, counted into the timing.
QString region_spec(const QRectF& cell, QSizeF page)
{
    // The number cell on an A4 page gives "0.6336134,0.9073634,0.9630252,0.9263658".
    return QStringLiteral("%1,%2,%3,%4")
        .arg(cell.left() / page.width(), 0, 'f', 7)
        .arg(cell.top() / page.height(), 0, 'f', 7)
        .arg(cell.right() / page.width(), 0, 'f', 7)
        .arg(cell.bottom() / page.height(), 0, 'f', 7);
}

Timing run_pipeline(const QString& script, const QStringList& files, const QList<QRectF>& regions,
                    const QString& work, const Check& check)
{
    const QString list = QDir(work).filePath(QStringLiteral("list.txt"));
    const QString result = QDir(work).filePath(QStringLiteral("pipeline.tsv"));
    {
        // The block closes the file, so the list is fully written before the script starts.
        QFile f(list);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        f.write(files.join(QLatin1Char('\n')).toUtf8() + '\n');
    }
    QStringList args = {script, list};
    for (const QRectF& r : regions)
        args.append(points_spec(r));
    Timing t = run_timed(QStringLiteral("/bin/bash"), args, result, work);
    t.files = int(files.size());
    QFile f(result);
    if (!f.open(QIODevice::ReadOnly))
        return t;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split('\t');
        // Skips lines without a tab, such as the empty piece after the last line break. A file
        // without a line is never checked but still counts in t.files.
        if (parts.size() < 2)
            continue;
        QStringList texts;
        // Column 0 is the path and the texts follow it.
        for (qsizetype i = 1; i < parts.size(); ++i)
            texts.append(QString::fromUtf8(parts[i]));
        check(QString::fromUtf8(parts[0]), texts, t);
    }
    return t;
}

// The machine is shared: figures taken while other work runs are slower than they would be.
QString load_average()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    // Keeps the first three fields, the averages over 1, 5 and 15 minutes.
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

// Reading each file once leaves it in the system's page cache; files that can't be opened are
// passed over.
void warm_cache(const QStringList& files)
{
    for (const QString& path : files) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            f.readAll();
    }
}

}  // namespace bench

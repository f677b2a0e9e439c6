#pragma once
// What the benches share: the corpus of single-page drawing sheets (text PDFs and scans),
// timing a command with its peak memory, and the shell pipeline a user would run instead.
#include <QHash>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>

class QPainter;

namespace bench {

extern const QSizeF kPage;  // A4 in points
// Title-block value cells (points): the drawing name and the drawing number.
extern const QRectF kNameCell;
extern const QRectF kNumberCell;

void out(const QString& line);

QString drawing_number(int i);
QString drawing_name(int i);

// A drawing sheet in points: frame, some geometry and notes, and the title block.
void paint_sheet(QPainter& p, int i);

// How a scan departs from a clean print of the sheet.
struct ScanFlaws {
    double skew_degrees = 0;  // the sheet turned on the glass
    int jpeg_quality = -1;    // stored as a JPEG of this quality; -1: lossless
};
// Skew of a few tenths of a degree either way and JPEG quality 35-75, varying with `i`.
ScanFlaws varied_flaws(int i);

void make_text_sheet(const QString& path, int i);
// The sheet printed and scanned at 200 dpi in grey, with paper tone and specks.
void make_scanned_sheet(const QString& path, int i, const ScanFlaws& flaws = {});

struct Corpus {
    QString name;
    QStringList files;
    QHash<QString, QString> numbers;  // file path -> drawing number in it
};

// Reuses the sheets already in `dir`. `flawed`: scans get varied_flaws().
Corpus make_corpus(const QString& dir, const QString& name, int n, bool scanned, bool flawed = false);

QString squeezed(QString s);

struct Timing {
    double seconds = 0;
    qint64 peak_kb = -1;
    double cpu_seconds = -1;  // user + system
    int files = 0;
    int correct = 0;  // drawing number read exactly
    int regions = 0;        // producer corpora: regions checked,
    int regions_exact = 0;  // read exactly as drawn,
    int regions_loose = 0;  // equal once blanks and line breaks are left out
    QStringList misses;     // the first few differences
    bool ok = false;
    double rate() const { return seconds > 0 ? files / seconds : 0; }
};

bool have_time_command();
// Runs `program args` with stdout to `stdout_file`; wall time and peak resident memory.
Timing run_timed(const QString& program, const QStringList& args, const QString& stdout_file, const QString& work);

QString points_spec(const QRectF& cell);
// The cell as velmora-cli's --region: fractions of the page with 7 decimals.
QString region_spec(const QRectF& cell, QSizeF page);

// Per file: the region texts read, counted into the timing.
using Check = std::function<void(const QString& path, const QStringList& texts, Timing& t)>;

// region_pipeline.sh over `files`: pdftotext per region, pdftoppm + tesseract where empty.
Timing run_pipeline(const QString& script, const QStringList& files, const QList<QRectF>& regions,
                    const QString& work, const Check& check);

// The machine is shared: figures taken while other work runs are slower than they would be.
QString load_average();
void warm_cache(const QStringList& files);

}  // namespace bench

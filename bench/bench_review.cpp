// The review table with many files: planning, filling the dialog, sorting, scrolling from top
// to bottom, an edit, a tick and applying, on real files in a temporary folder.
//
//   velmora_bench_review [FILES] [--repeat N] [--shot PNG]   (defaults: 10000 files, 5 repeats)
//
// --shot saves a picture of the dialog as first shown (the last repeat) and one after applying.
//
// Run with QT_QPA_PLATFORM=offscreen for figures without a display; each figure is the
// median of the repeats (max in brackets where a single slow step matters).
#include "bench_stats.h"
#include "dialogs/review_dialog.h"
#include "dialogs/review_model.h"
#include "naming/naming.h"
#include "rename/review.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

void out(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Milliseconds with their fraction: 1,500,000 ns gives 1.5.
double ms(const QElapsedTimer& t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

// Texts like a title block gives: drawing numbers (some repeated, so that names collide),
// Chinese titles, now and then an empty read or a file that could not be read.
QList<review::FileReading> make_files(const QString& dir, int count)
{
    static const QStringList titles = {QStringLiteral("总平面图"), QStringLiteral("一层平面图"),
                                       QStringLiteral("楼梯配筋图"), QStringLiteral("设备基础详图"),
                                       QStringLiteral("消防喷洒平面图"), QStringLiteral("墙身大样图")};
    static const QStringList series = {QStringLiteral("JS"), QStringLiteral("GS"), QStringLiteral("JG"),
                                       QStringLiteral("DS"), QStringLiteral("NT")};
    // The fixed seed makes the texts and confidences the same in each repeat, so the medians
    // compare like with like.
    QRandomGenerator rng(7);
    QList<review::FileReading> files;
    files.reserve(count);
    for (int i = 0; i < count; ++i) {
        review::FileReading f;
        // The index is padded to five digits, as in scan_00042.pdf, so that up to 100000 files
        // sort by name in run order.
        f.path = QDir(dir).filePath(QStringLiteral("scan_%1.pdf").arg(i, 5, 10, QLatin1Char('0')));
        // The file stays empty: the readings are made up here, and the file exists so that
        // planning and renaming have something real on disk.
        QFile file(f.path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write %s", qPrintable(f.path));
        // One draw from 0 to 99 decides the case: 0-1 failed, 2-3 empty texts, 4-13 a repeated
        // number, 14-99 the file's own number. Confidence is cut elsewhere: 4-19 get 0.80 to 0.97,
        // the rest 0.97 to 1.00.
        const int kind = int(rng.bounded(100));
        if (kind < 2) {
            f.read_failed = true;
            f.read_failure_reason = QStringLiteral("PDF解析失败");
            f.confidence = 0;
        } else if (kind < 4) {
            f.texts = {QString(), QString()};
        } else {
            // One number in ten repeats an earlier one.
            const int number = kind < 14 ? int(rng.bounded(std::max(1, i))) : i;
            // The series comes from the number itself, so a repeated number repeats the whole
            // drawing number: 42 gives 42 % 5 = 2, hence "JG-0042". The title is drawn separately
            // and may differ.
            f.texts = {QStringLiteral("%1-%2").arg(series[number % series.size()]).arg(number, 4, 10, QLatin1Char('0')),
                       titles[int(rng.bounded(qsizetype(titles.size())))]};
            f.confidence = kind < 20 ? 0.80 + rng.generateDouble() * 0.17 : 0.97 + rng.generateDouble() * 0.03;
        }
        files.append(f);
    }
    return files;
}

// Each list gains one value in milliseconds per repeat, and main prints its median.
struct Figures {
    QList<double> plan, replan, fill, first_paint, sort_name, sort_confidence, sort_status, scroll_total, scroll_page_max,
        edit, edit_sorted, tick, apply;
    // Overwritten by each repeat; the printed mean page time divides by the last value.
    int pages = 0;
};

// Scrolls from the top to the bottom a page at a time, painting each page.
void scroll_through(QTableView* view, Figures& f)
{
    QScrollBar* bar = view->verticalScrollBar();
    // Going to the top and painting there happen before the clock starts, so the way back is not
    // counted.
    bar->setValue(0);
    view->viewport()->repaint();
    QElapsedTimer total;
    total.start();
    double worst = 0;
    int pages = 0;
    // The end is checked after a page has been painted, so a table that fits the window still
    // counts as one page.
    while (true) {
        QElapsedTimer page;
        page.start();
        // setValue() stops at the maximum, so the last step may be shorter: with a maximum of 100
        // and a step of 30 the bar goes 30, 60, 90, 100, four pages.
        bar->setValue(bar->value() + bar->pageStep());
        // repaint() paints before it returns; update() would just queue the work and the clock
        // would miss it.
        view->viewport()->repaint();
        worst = std::max(worst, ms(page));
        ++pages;
        if (bar->value() >= bar->maximum())
            break;
    }
    f.scroll_total.append(ms(total));
    f.scroll_page_max.append(worst);
    f.pages = pages;
}

// Times the sort and the painting of the rows it brings into view together. Each call starts from
// the order the previous sort left.
double timed_sort(QTableView* view, int column, Qt::SortOrder order)
{
    QElapsedTimer t;
    t.start();
    view->sortByColumn(column, order);
    view->viewport()->repaint();
    return ms(t);
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int count = 10000;
    int repeat = 5;
    QString shot;
    const QStringList args = app.arguments();
    // An argument that is not one of the two options is taken as the file count, with 1 as the
    // least. Rows 5, 10 and 20 are edited below, so the figures presume more than 20 files.
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--repeat") && i + 1 < args.size())
            repeat = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--shot") && i + 1 < args.size())
            shot = args[++i];
        else
            count = std::max(1, args[i].toInt());
    }
    NamingOptions options;
    options.postprocess = false;
    Figures f;
    QString plan_counts;
    for (int r = 0; r < repeat; ++r) {
        // A new folder for each repeat, since applying renames the files; creating them is outside
        // the timings.
        QTemporaryDir dir;
        const QList<review::FileReading> files = make_files(dir.path(), count);

        QElapsedTimer t;
        t.start();
        const review::ReviewTable table(files, options);
        f.plan.append(ms(t));
        {
            // The change is made on a copy, so the dialog below starts from the table as first
            // planned. The clock restarts after the copy is made.
            review::ReviewTable copy = table;
            t.restart();
            copy.set_ticked(5, false);
            f.replan.append(ms(t));
        }
        plan_counts = QStringLiteral("plan: %1 rename, %2 numbered, %3 failed, %4 low confidence")
                          .arg(table.count(review::PlanStatus::Rename))
                          .arg(table.count(review::PlanStatus::Numbered))
                          .arg(table.count(review::PlanStatus::Failed))
                          .arg(table.low_confidence_count());

        t.restart();
        // The fill time ends when show() returns. Waiting for the window to be exposed and the
        // forced repaint count as the first paint.
        ReviewDialog dialog(table);
        dialog.show();
        f.fill.append(ms(t));
        t.restart();
        if (!QTest::qWaitForWindowExposed(&dialog))
            qFatal("the dialog was not shown");
        dialog.view()->viewport()->repaint();
        f.first_paint.append(ms(t));
        // Taken after the first-paint figure is stored and outside the other timings, and before
        // scrolling changes what is shown.
        if (!shot.isEmpty() && r + 1 == repeat)
            dialog.grab().save(shot);

        QTableView* view = dialog.view();
        scroll_through(view, f);

        f.sort_name.append(timed_sort(view, ReviewModel::NewNameColumn, Qt::AscendingOrder));
        f.sort_confidence.append(timed_sort(view, ReviewModel::ConfidenceColumn, Qt::AscendingOrder));
        // This sort stays in force for the first edit below, which is what makes that one the
        // sorted-view figure.
        f.sort_status.append(timed_sort(view, ReviewModel::StatusColumn, Qt::DescendingOrder));

        // An edit near the top: every later row is planned again, the sorted view follows.
        ReviewModel* model = dialog.model();
        t.restart();
        // The index belongs to the source model, so row 10 is the eleventh file in run order,
        // wherever the sorted view shows it.
        model->setData(model->index(10, ReviewModel::NewNameColumn), QStringLiteral("EDIT-%1").arg(r));
        view->viewport()->repaint();
        f.edit_sorted.append(ms(t));
        // Column -1 clears the header's sort mark, and sort(-1) puts the proxy back in the model's
        // order. Without both steps the next edit would be timed in a sorted view again.
        view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
        dialog.proxy()->sort(-1);
        t.restart();
        model->setData(model->index(20, ReviewModel::NewNameColumn), QStringLiteral("EDIT-B-%1").arg(r));
        view->viewport()->repaint();
        f.edit.append(ms(t));
        t.restart();
        model->setData(model->index(5, ReviewModel::TickColumn), Qt::Unchecked, Qt::CheckStateRole);
        view->viewport()->repaint();
        f.tick.append(ms(t));

        t.restart();
        dialog.applyRenames();
        // applyRenames() can return while the work is still going on, so events are processed
        // until the dialog reports the end. Blocking here instead would hold up the events it
        // depends on.
        while (dialog.isApplying())
            QCoreApplication::processEvents();
        view->viewport()->repaint();
        f.apply.append(ms(t));
        if (!shot.isEmpty() && r + 1 == repeat) {
            dialog.view()->scrollToTop();
            // replace() changes the string it is called on, so a copy is used: table.png stays as
            // it is and table-applied.png gets the second picture.
            dialog.grab().save(QString(shot).replace(QLatin1String(".png"), QLatin1String("-applied.png")));
        }
    }

    // Prints one table line with the median over the repeats, to one decimal.
    auto row = [&](const QString& what, const QList<double>& v) {
        out(QStringLiteral("| %1 | %2 |").arg(what, QString::number(median(v), 'f', 1)));
    };
    out(QStringLiteral("%1 files, %2 repeats, platform %3; median ms").arg(count).arg(repeat).arg(QApplication::platformName()));
    out(plan_counts);
    out(QStringLiteral("| step | ms |"));
    out(QStringLiteral("|---|---:|"));
    row(QStringLiteral("plan the table (names + dry run)"), f.plan);
    row(QStringLiteral("plan again (table only, no view)"), f.replan);
    row(QStringLiteral("fill the dialog (model, proxy, view) and show"), f.fill);
    row(QStringLiteral("first paint"), f.first_paint);
    row(QStringLiteral("sort by new name + repaint"), f.sort_name);
    row(QStringLiteral("sort by confidence + repaint"), f.sort_confidence);
    row(QStringLiteral("sort by status + repaint"), f.sort_status);
    row(QStringLiteral("scroll top to bottom (%1 pages, each painted)").arg(f.pages), f.scroll_total);
    // The median scroll time divided by the pages: 500 ms over 250 pages prints 2.0.
    out(QStringLiteral("|   mean page of the scroll | %1 |").arg(median(f.scroll_total) / std::max(1, f.pages), 0, 'f', 1));
    // The median over the repeats of each scroll's slowest page, not the slowest page of all
    // repeats.
    row(QStringLiteral("  slowest page of the scroll"), f.scroll_page_max);
    row(QStringLiteral("edit a name, run order (re-plan + repaint)"), f.edit);
    row(QStringLiteral("edit a name, sorted view"), f.edit_sorted);
    row(QStringLiteral("untick a row (re-plan + repaint)"), f.tick);
    row(QStringLiteral("apply (rename the ticked files)"), f.apply);
    return 0;
}

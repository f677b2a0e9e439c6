// Crash safety: a process killed (SIGKILL) in the middle of writing the settings file, a
// template or a rotation leaves the old or the new file, never a broken one. The writer
// is this program started again with --writer; it rewrites its file in a loop until
// it is killed at a random moment.
#include "base/settings.h"
#include "support/fixtures.h"
#include "templates/template_file.h"
#include "document/image_io.h"
#include "document/pdf_document.h"
#include "document/rotation_save.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QtTest>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/types.h>
#include <signal.h>

namespace {

// Two settings files that differ all through (a large value makes each write take a while).
Json settings_version(int v)
{
    Json c = settings::defaults();
    c["separator"] = v ? "-" : "_";
    c["last_folder"] = std::string(size_t(3) << 20, v ? 'b' : 'a');
    return c;
}

Template template_version(int v)
{
    Template t;
    t.name = QStringLiteral("框%1").arg(v);
    for (int i = 0; i < 20000; ++i)
        t.regions.append(QStringLiteral("选区%1&&&%2,1,2,3&&&0.%3000000,0.1000000,0.2000000,0.3000000").arg(i).arg(v).arg(v + 1));
    t.created_time = QStringLiteral("2024-05-01T09:30:05");
    return t;
}

QImage asymmetric_image()
{
    QImage image(900, 600, QImage::Format_RGB888);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7 + y) & 255, (y * 3) & 255, (x ^ y) & 255));
    return image;
}

// Rewrites `path` forever; says "ready" once the first write is done.
int writer(const QString& kind, const QString& path)
{
    bool told = false;
    for (int round = 0;; ++round) {
        const int v = round % 2;
        if (kind == QLatin1String("settings")) {
            QString error;
            if (!settings::save(path, settings_version(v), &error))
                return 2;
        } else if (kind == QLatin1String("template")) {
            write_template_file(path, template_version(v));
        } else if (kind == QLatin1String("pdf")) {
            save_pdf_rotations(path, {{0, v ? 90 : 0}, {1, v ? 270 : 180}});
        } else if (kind == QLatin1String("image")) {
            save_image_rotation(path, 0, 90);
        } else {
            return 3;
        }
        if (!told) {
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
            told = true;
        }
    }
}

QString cli_path()
{
    const QString dir = qEnvironmentVariableIsEmpty("VELMORA_BIN_DIR")
        ? QCoreApplication::applicationDirPath() + QStringLiteral("/..")
        : qEnvironmentVariable("VELMORA_BIN_DIR");
    return QDir::cleanPath(dir + QStringLiteral("/velmora-cli"));
}

// Folder (relative to the run's root) -> list of SHA-1 sums of the files in it.
QMap<QString, QList<QByteArray>> contents_by_folder(const QString& root)
{
    QMap<QString, QList<QByteArray>> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out[QDir(root).relativeFilePath(it.fileInfo().absolutePath())].append(
            fixtures::digest(path));
    }
    for (QList<QByteArray>& list : out)
        std::sort(list.begin(), list.end());
    return out;
}

}  // namespace

class TestCrashSafety : public QObject {
    Q_OBJECT

    // Starts the writer, lets it run for a random moment after its first complete write,
    // kills it. Returns false when it never got ready.
    bool kill_writer_at_random(const QString& kind, const QString& path, int max_ms)
    {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--writer"), kind, path});
        if (!child.waitForReadyRead(60000))
            return false;
        QThread::usleep(QRandomGenerator::global()->bounded(max_ms * 1000));
        ::kill(pid_t(child.processId()), SIGKILL);
        child.waitForFinished(30000);
        return child.exitStatus() == QProcess::CrashExit;
    }

private slots:
    void initTestCase() { image_io::init(); }

    void killed_writes_leave_old_or_new_file_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("kills");
        QTest::addColumn<int>("max_ms");
        QTest::newRow("settings") << "settings" << 25 << 60;
        QTest::newRow("template") << "template" << 25 << 60;
        QTest::newRow("pdf rotation") << "pdf" << 20 << 80;
        QTest::newRow("image rotation") << "image" << 20 << 120;
    }
    void killed_writes_leave_old_or_new_file()
    {
        QFETCH(QString, kind);
        QFETCH(int, kills);
        QFETCH(int, max_ms);
        QTemporaryDir dir;
        const QString name = kind == QLatin1String("pdf")     ? QStringLiteral("drawing.pdf")
                             : kind == QLatin1String("image") ? QStringLiteral("sheet.png")
                                                              : QStringLiteral("file.json");
        const QString path = dir.filePath(name);
        const QImage original = asymmetric_image();
        if (kind == QLatin1String("pdf"))
            fixtures::make_text_pdf(path, {{QStringLiteral("P1")}, {QStringLiteral("P2")}, {QStringLiteral("P3")}});
        else if (kind == QLatin1String("image"))
            QVERIFY(original.save(path, "PNG"));

        QList<QImage> turns{original};
        for (int k = 1; k < 4; ++k)
            turns.append(image_io::rotate_clockwise(original, 90 * k));
        const QByteArray settings_a = settings::dump(settings_version(0));
        const QByteArray settings_b = settings::dump(settings_version(1));
        const QByteArray template_a = template_to_json(template_version(0));
        const QByteArray template_b = template_to_json(template_version(1));

        int killed = 0;
        for (int i = 0; i < kills; ++i) {
            if (kill_writer_at_random(kind, path, max_ms))
                ++killed;
            if (kind == QLatin1String("settings")) {
                const QByteArray bytes = fixtures::read_bytes(path);
                QVERIFY2(bytes == settings_a || bytes == settings_b, qPrintable(QString::number(bytes.size())));
            } else if (kind == QLatin1String("template")) {
                const QByteArray bytes = fixtures::read_bytes(path);
                QVERIFY2(bytes == template_a || bytes == template_b, qPrintable(QString::number(bytes.size())));
                QCOMPARE(read_template_file(path).regions.size(), 20000);
            } else if (kind == QLatin1String("pdf")) {
                const PdfDocument doc = PdfDocument::open(path);
                QCOMPARE(doc.page_count(), 3);
                const QList<int> rotations{doc.page_rotation(0), doc.page_rotation(1), doc.page_rotation(2)};
                QVERIFY(rotations == (QList<int>{0, 180, 0}) || rotations == (QList<int>{90, 270, 0}));
                QCOMPARE(doc.page_text(2), QStringLiteral("P3"));
            } else {
                const image_io::ImageFile file(path);
                const QImage now = image_io::to_rgb(file.frame(0));
                QVERIFY(turns.contains(now));
            }
        }
        // Killing must have cut the writer off (not found it gone), nearly every time.
        QVERIFY2(killed >= kills - 1, qPrintable(QString::number(killed)));
        // What a kill leaves besides the file is only the writer's hidden or numbered
        // temporary, never a second copy under the file's own name.
        for (const QString& entry : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
            QVERIFY2(entry == name || entry.startsWith(u'.') || entry.startsWith(name + u'.'), qPrintable(entry));
    }

    // velmora-cli rename over a few hundred files in two folders, killed at random moments:
    // every original's bytes exist exactly once afterwards, in its own folder, under its
    // old name or a new one; the run's journal undoes it to the old names, and a run to the
    // end afterwards finishes the work.
    void killed_cli_rename_loses_no_file()
    {
        QVERIFY2(QFileInfo(cli_path()).isExecutable(), qPrintable(cli_path()));
        QTemporaryDir originals;
        constexpr int kFiles = 300;
        QRectF box;
        QMap<QByteArray, QString> expected_name;  // SHA-1 -> the name its text gives (without "_k")
        for (int i = 0; i < kFiles; ++i) {
            // Sixty texts occur twice: their second file takes "_1". Every fifteenth has none.
            const QString text = i % 15 == 14 ? QString() : QStringLiteral("K%1").arg(i % 240, 3, 10, QLatin1Char('0'));
            const QString folder = originals.filePath(i % 2 ? QStringLiteral("b") : QStringLiteral("a 图"));
            QDir().mkpath(folder);
            const QString path = QDir(folder).filePath(QStringLiteral("scan %1.pdf").arg(i));
            const QList<fixtures::TextLine> lines =
                fixtures::make_text_pdf(path, {{text.isEmpty() ? QStringLiteral(" ") : text, QStringLiteral("#%1").arg(i)}},
                                        fixtures::kA4, 14, QPointF(72, 72), 4.0);
            if (!text.isEmpty())
                box = lines.first().box;
            expected_name.insert(fixtures::digest(path), text);
        }
        QCOMPARE(expected_name.size(), kFiles);
        const QSizeF a4 = fixtures::kA4;
        const QRectF r = QRectF(box.topLeft(), QSizeF(200, box.height())).adjusted(-4, -4, 4, 4);
        const QString region = QStringLiteral("%1,%2,%3,%4")
                                   .arg(r.left() / a4.width(), 0, 'f', 7)
                                   .arg(r.top() / a4.height(), 0, 'f', 7)
                                   .arg(r.right() / a4.width(), 0, 'f', 7)
                                   .arg(r.bottom() / a4.height(), 0, 'f', 7);
        QTemporaryDir scratch;
        const QString settings_path = scratch.filePath(QStringLiteral("settings.json"));
        fixtures::write_bytes(settings_path, R"({"separator": "_", "postprocess_enabled": false})");
        const auto before = contents_by_folder(originals.path());

        const auto copy_originals = [&](const QString& to) {
            for (const QString& folder : {QStringLiteral("a 图"), QStringLiteral("b")}) {
                QDir().mkpath(QDir(to).filePath(folder));
                const QDir from(originals.filePath(folder));
                for (const QString& name : from.entryList(QDir::Files))
                    QFile::copy(from.filePath(name), QDir(to).filePath(folder + u'/' + name));
            }
        };
        // Each run's journal goes to the scratch folder, not to the log folder beside the build's program.
        int runs = 0;
        QString journal;
        const auto args = [&](const QString& root) {
            journal = scratch.filePath(QStringLiteral("run-%1.jsonl").arg(++runs));
            return QStringList{QStringLiteral("rename"), QStringLiteral("--region"), region, QStringLiteral("--settings"),
                               settings_path, QStringLiteral("--jobs"), QStringLiteral("2"), QStringLiteral("--journal"),
                               journal, QDir(root).filePath(QStringLiteral("a 图")), QDir(root).filePath(QStringLiteral("b"))};
        };
        // Every file by its path below `root`.
        const auto by_name = [](const QString& root) {
            QMap<QString, QByteArray> out;
            QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                out.insert(QDir(root).relativeFilePath(path), fixtures::digest(path));
            }
            return out;
        };
        const auto original_names = by_name(originals.path());
        // Renamed files in `root`, by the names their texts give.
        const auto renamed_count = [&](const QString& root) {
            int n = 0;
            QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                const QString text = expected_name.value(
                    fixtures::digest(path));
                if (!text.isEmpty() && it.fileName().startsWith(text))
                    ++n;
            }
            return n;
        };

        // One whole run first: how long a run takes, and what its end looks like.
        QTemporaryDir whole;
        copy_originals(whole.path());
        QProcess cli;
        QElapsedTimer timer;
        timer.start();
        cli.start(cli_path(), args(whole.path()));
        QVERIFY(cli.waitForFinished(600000));
        const qint64 run_ms = timer.elapsed();
        QCOMPARE(cli.exitStatus(), QProcess::NormalExit);
        QCOMPARE(cli.exitCode(), 1);  // the files without text failed
        QCOMPARE(contents_by_folder(whole.path()), before);
        QCOMPARE(renamed_count(whole.path()), kFiles - kFiles / 15);

        // Killed runs, each on a fresh copy, then the same folder run to its end. Each costs a
        // whole set-up and the OCR of the blank files: eight random moments keep the test well
        // inside its time on a loaded machine, and every CI run draws new ones.
        constexpr int kKills = 8;
        QStringList log;
        for (int k = 0; k < kKills; ++k) {
            QTemporaryDir root;
            copy_originals(root.path());
            const int delay = 30 + QRandomGenerator::global()->bounded(int(std::max<qint64>(run_ms, 100)));
            QProcess killed;
            killed.start(cli_path(), args(root.path()));
            QVERIFY(killed.waitForStarted());
            QThread::msleep(delay);
            ::kill(pid_t(killed.processId()), SIGKILL);
            killed.waitForFinished(30000);
            const bool cut = killed.exitStatus() == QProcess::CrashExit;
            const int done = renamed_count(root.path());
            QCOMPARE(contents_by_folder(root.path()), before);
            // Its journal gives every file its old name back (no journal: nothing was moved).
            if (QFileInfo::exists(journal)) {
                QProcess undo;
                undo.start(cli_path(), {QStringLiteral("undo"), QStringLiteral("--journal"),
                                        scratch.filePath(QStringLiteral("undo-%1.jsonl").arg(k)), journal});
                QVERIFY(undo.waitForFinished(600000));
                QCOMPARE(undo.exitCode(), 0);
            }
            QCOMPARE(by_name(root.path()), original_names);
            QProcess rest;
            rest.start(cli_path(), args(root.path()));
            QVERIFY(rest.waitForFinished(600000));
            QCOMPARE(contents_by_folder(root.path()), before);
            QCOMPARE(renamed_count(root.path()), kFiles - kFiles / 15);
            log.append(QStringLiteral("%1 ms: %2 %3 renamed").arg(delay).arg(cut ? "killed," : "finished,").arg(done));
        }
        qInfo("whole run %lld ms; kills at %s", run_ms, qPrintable(log.join(QStringLiteral("; "))));
    }
};

int main(int argc, char** argv)
{
    if (argc > 3 && qstrcmp(argv[1], "--writer") == 0) {
        QCoreApplication app(argc, argv);
        try {
            return writer(app.arguments().at(2), app.arguments().at(3));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "writer: %s\n", e.what());
            return 1;
        }
    }
    QGuiApplication app(argc, argv);  // the PDF fixtures draw text
    TestCrashSafety test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_crash_safety.moc"

// The installed layout: every file in its place, the installed command reading a scanned
// drawing with no help from the build tree or the environment, launcher files valid.
#include "support/fixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Installs the build into a throwaway folder and checks the result from outside. initTestCase does
// the install and sets root, which the later slots read; Qt Test calls it first and runs none of
// them if it fails. The slots look at paths, launcher files, version and help output and, last, at
// text read from a drawn page. The validators and installed programs go through run, which gives
// back their output and exit code.
class TestInstall : public QObject {
    Q_OBJECT

    QTemporaryDir destdir;
    QString root;  // the installed /usr

    // Empty when the variable is unset; initTestCase checks for that before it hands the value to
    // cmake.
    static QString build_dir() { return qEnvironmentVariable("VELMORA_BIN_DIR"); }

    // Runs `program` with a bare environment (no library or data paths).
    static QString run(const QString& program, const QStringList& args, int* exit_code,
                       const QString& cwd = QDir::tempPath())
    {
        QProcess p;
        // Starts with no variables, not as a copy of the test's own, so a library path set in the
        // calling shell does not reach the program.
        QProcessEnvironment env;
        env.insert("HOME", QDir::tempPath());
        env.insert("PATH", "/usr/bin:/bin");
        // A sanitizer build's own settings (suppressions) are no library or data paths.
        for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
            if (qEnvironmentVariableIsSet(name))
                env.insert(name, qEnvironmentVariable(name));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(cwd);
        p.start(program, args);
        // On this path exit_code keeps the caller's value, which is why callers start it at -1.
        if (!p.waitForFinished(120000))
            return QStringLiteral("(timed out)");
        *exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        // Standard error is appended to standard output, so failure messages show both, and an
        // exact comparison of the result also demands that standard error is empty.
        return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(destdir.isValid());
        QVERIFY2(!build_dir().isEmpty(), "VELMORA_BIN_DIR is not set");
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // CMake puts DESTDIR in front of the prefix: the files land in usr below the temporary
        // folder while the configured prefix stays /usr.
        env.insert("DESTDIR", destdir.path());
        p.setProcessEnvironment(env);
        p.start("cmake", {"--install", build_dir(), "--prefix", "/usr"});
        QVERIFY(p.waitForFinished(300000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        root = destdir.filePath("usr");
    }

    void tree_has_every_file()
    {
        // A lower bound: a file installed beyond these does not fail the test.
        const QStringList expected = {
            "bin/velmora",
            "bin/velmora-cli",
            "share/applications/example.velmora.Velmora.desktop",
            "share/metainfo/example.velmora.Velmora.metainfo.xml",
            "share/icons/hicolor/scalable/apps/velmora.svg",
            "share/icons/hicolor/16x16/apps/velmora.png",
            "share/icons/hicolor/48x48/apps/velmora.png",
            "share/icons/hicolor/256x256/apps/velmora.png",
            "share/doc/velmora/LICENSE",
            "share/doc/velmora/THIRD_PARTY_NOTICES.md",
            "share/doc/velmora/copyright",
            "share/velmora/models/ppocrv5_mobile_det_infer.onnx",
            "share/velmora/models/ppocrv5_mobile_rec_infer.onnx",
            "share/velmora/models/ppocrv5_mobile_rec_infer.txt",
            "share/velmora/models/ppocr_mobile_cls_infer.onnx",
            "share/velmora/models/ppocrv4_rec_second.onnx",
            "share/velmora/models/ppocrv4_rec_second.txt",
            "lib/velmora/libopenvino_intel_cpu_plugin.so",
        };
        for (const QString& file : expected)
            QVERIFY2(QFileInfo(QDir(root).filePath(file)).isFile(), qPrintable(file));
        QVERIFY(QFileInfo(QDir(root).filePath("bin/velmora")).isExecutable());
    }

    void launcher_files_validate()
    {
        for (const auto& [tool, args] : {
                 std::pair{QStringLiteral("desktop-file-validate"),
                           QStringList{QDir(root).filePath("share/applications/example.velmora.Velmora.desktop")}},
                 std::pair{QStringLiteral("appstreamcli"),
                           QStringList{"validate", "--no-net",
                                       QDir(root).filePath("share/metainfo/example.velmora.Velmora.metainfo.xml")}},
             }) {
            // A missing validator fails the test instead of skipping it, so a machine without the
            // tools cannot pass by accident.
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QFAIL(qPrintable(tool + " is missing (scripts/deps.sh installs it)"));
            int code = -1;
            const QString out = run(QStandardPaths::findExecutable(tool), args, &code);
            QVERIFY2(code == 0, qPrintable(tool + ": " + out));
        }
    }

    void installed_programs_report_their_version()
    {
        for (const QString& program : {QStringLiteral("velmora-cli"), QStringLiteral("velmora")}) {
            int code = -1;
            const QString out = run(QDir(root).filePath("bin/" + program), {"--version"}, &code);
            QCOMPARE(code, 0);
            // Compared whole, line break included: a stray warning on either stream fails here.
            QCOMPARE(out, program + " 9.4.2\n");
            // --help prints the usage on standard output (the window's once printed nothing).
            const QString help = run(QDir(root).filePath("bin/" + program), {"--help"}, &code);
            QCOMPARE(code, 0);
            QVERIFY2(help.startsWith(QStringLiteral("用法")), qPrintable(help));
            QVERIFY2(help.contains(program), qPrintable(help));
        }
    }

    void installed_command_reads_a_scanned_drawing()
    {
        // A scan outside the build tree: a picture-only PDF whose title cell holds a number.
        QTemporaryDir work;
        // The frame drawn below spans 200 to 1040 of 1240 across (0.161 to 0.839) and 200 to 400
        // of 600 down (0.333 to 0.667). The region 0.18,0.35,0.82,0.65 lies just inside it, so the
        // frame's lines stay out of the text to be read.
        QImage scan(1240, 600, QImage::Format_RGB888);
        scan.fill(Qt::white);
        {
            // The inner block ends the painter before the image is written to the PDF.
            QPainter p(&scan);
            p.setPen(QPen(Qt::black, 3));
            p.drawRect(200, 200, 840, 200);
            QFont font(QStringLiteral("DejaVu Sans"));
            font.setPixelSize(72);
            p.setFont(font);
            p.drawText(QRect(200, 200, 840, 200), Qt::AlignCenter, QStringLiteral("GS-102-A"));
        }
        const QString pdf = work.filePath("scan.pdf");
        fixtures::make_image_pdf(pdf, scan);
        int code = -1;
        const QString out = run(QDir(root).filePath("bin/velmora-cli"),
                                {"extract", "--region", "0.18,0.35,0.82,0.65", pdf}, &code, work.path());
        QVERIFY2(code == 0, qPrintable(out));
        // A search, not a comparison, as the output may hold more than the cell's text.
        QVERIFY2(out.contains(QStringLiteral("GS-102-A")), qPrintable(out));
    }
};

// Drawing text on a QImage needs a GUI application object, so the guiless main would not do here.
QTEST_MAIN(TestInstall)
#include "test_install.moc"

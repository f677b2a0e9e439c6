// Where settings, templates and logs live: beside a portable copy, in the user's folders
// for an installed one; files handed over on the command line.
#include "base/app_paths.h"
#include "base/settings.h"
#include "support/fixtures.h"
#include "support/window_harness.h"

#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>

class TestAppPaths : public QObject {
    Q_OBJECT

    QTemporaryDir home;

private slots:
    void initTestCase()
    {
        // The user folders of this test, not the machine's.
        qputenv("XDG_CONFIG_HOME", home.filePath("config").toUtf8());
        qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    }

    void portable_copy_keeps_its_files_beside_the_program()
    {
        QTemporaryDir app;
        fixtures::write_bytes(QDir(app.path()).filePath(PORTABLE_MARKER), "");
        const AppPaths p = app_paths_for(app.path());
        QCOMPARE(p.config_file, QDir(app.path()).filePath("velmora_config.json"));
        QCOMPARE(p.templates_dir, QDir(app.path()).filePath("templates"));
        QCOMPARE(p.log_dir, QDir(app.path()).filePath("_internal"));
    }

    // A writable folder alone (root beside /usr/bin/velmora) is no portable copy; the marker,
    // or the settings of an earlier portable use, is.
    void portable_only_by_marker_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("portable");
        QTest::newRow("writable, nothing beside") << QStringList{} << false;
        QTest::newRow("other files beside") << QStringList{"velmora", "velmora-cli"} << false;
        QTest::newRow("marker") << QStringList{PORTABLE_MARKER} << true;
        QTest::newRow("settings of earlier use") << QStringList{"velmora_config.json"} << true;
    }
    void portable_only_by_marker()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, portable);
        QTemporaryDir app;
        for (const QString& f : files)
            fixtures::write_bytes(QDir(app.path()).filePath(f), "{}");
        QCOMPARE(is_portable_copy(app.path()), portable);
        const AppPaths p = app_paths_for(app.path());
        QCOMPARE(p.config_file == QDir(app.path()).filePath("velmora_config.json"), portable);
        QCOMPARE(p.log_dir == QDir(app.path()).filePath("_internal"), portable);
#ifdef Q_OS_LINUX
        // A marker in a folder that cannot be written does not make it portable.
        QVERIFY(!is_portable_copy("/proc"));
#endif
    }

    void installed_copy_uses_the_user_folders()
    {
#ifdef Q_OS_WIN
        // The installer's per-user folder; everything else in the user's local application data.
        const QString program = QDir::home().filePath("AppData/Local/Programs/Velmora");
        const AppPaths p = resolve_app_paths(program, false);
        QCOMPARE(p.app_dir, program);
        const QString local = QDir::home().filePath("AppData/Local/velmora");
        QCOMPARE(p.config_file, local + "/velmora_config.json");
        QCOMPARE(p.templates_dir, local + "/templates");
        QCOMPARE(p.log_dir, local + "/logs");
#else
        const AppPaths p = resolve_app_paths("/usr/bin", false);
        QCOMPARE(p.app_dir, QStringLiteral("/usr/bin"));
        QCOMPARE(p.config_file, home.filePath("config/velmora/velmora_config.json"));
        QCOMPARE(p.templates_dir, home.filePath("data/velmora/templates"));
        QCOMPARE(p.log_dir, home.filePath("data/velmora/logs"));
#endif
    }

    void writability_is_tried_not_guessed()
    {
        QTemporaryDir dir;
        QVERIFY(folder_is_writable(dir.path()));
        QVERIFY(QDir(dir.path()).isEmpty());  // the probe leaves nothing behind
        QVERIFY(!folder_is_writable(dir.filePath("missing")));
#ifdef Q_OS_LINUX
        // Not even root can create a file there: the case of a read-only installation.
        QVERIFY(!folder_is_writable("/proc"));
        const AppPaths p = app_paths_for("/proc");
        QCOMPARE(p.config_file, home.filePath("config/velmora/velmora_config.json"));
        QCOMPARE(p.templates_dir, home.filePath("data/velmora/templates"));
#endif
    }

    void first_save_creates_the_settings_folder()
    {
        const QString path = home.filePath("config/velmora-fresh/velmora_config.json");
        QVERIFY(!QFileInfo::exists(QFileInfo(path).absolutePath()));
        Json config = settings::defaults();
        config["separator"] = "-";
        QString error;
        QVERIFY2(settings::save(path, config, &error), qPrintable(error));
        QCOMPARE(settings::get_string(settings::load(path), "separator"), QStringLiteral("-"));
    }

    void start_paths_are_listed_and_the_first_opened()
    {
        WindowHarness h;
        QVERIFY(QDir().mkpath(h.docs("folder")));
        fixtures::make_text_pdf(h.docs("folder/B2.pdf"), {{"B2"}});
        fixtures::make_text_pdf(h.docs("folder/B10.pdf"), {{"B10"}});
        fixtures::make_text_pdf(h.docs("A1.pdf"), {{"A1"}});
        QFile(h.docs("notes.txt")).open(QIODevice::WriteOnly);
        h.w().fileList()->addStartPaths({h.docs("A1.pdf"), h.docs("folder"), h.docs("notes.txt")});
        QCOMPARE(h.w().workspace()->files(),
                 QStringList({h.docs("A1.pdf"), h.docs("folder/B2.pdf"), h.docs("folder/B10.pdf")}));
        QCOMPARE(h.w().workspace()->documentPath(), h.docs("A1.pdf"));
    }
};

QTEST_MAIN(TestAppPaths)
#include "test_app_paths.moc"

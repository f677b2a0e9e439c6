/*
 * Each case runs between init and cleanup: init builds a fresh folder tree, saves the environment
 * and working folder and points XDG_DATA_HOME into the tree, and cleanup puts them back. In
 * between, a case makes a file, hands it to sendToRecycleBin and reads the result from disk: the
 * source path, the trashed bytes and the .trashinfo entry. Failure cases expect an exception
 * instead, and where a source file existed, its content must be unchanged. The freedesktop cases
 * skip themselves on Windows and the recycle bin cases skip themselves elsewhere, so each platform
 * runs its own half plus the missing file case.
 */
#include "platform/shell_ops.h"
#include "support/fixtures.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>
#include <thread>

#ifdef Q_OS_WIN
#include <windows.h>
// The desktop's shared trash folders; Windows has the recycle bin (the recycle_bin cases).
#define SKIP_ON_WINDOWS() QSKIP("freedesktop trash folders: Windows uses the recycle bin")
#else
// The empty loop makes the macro a single statement that takes a semicolon. The Windows form has
// to be a macro too, because QSKIP returns from the function it is expanded in.
#define SKIP_ON_WINDOWS() \
    do {                  \
    } while (false)
#endif

// The trash lives in private folders (XDG_DATA_HOME or HOME pointed at the test's own
// folder), so the user's own trash is never touched. The working folder is an empty
// folder of the test's: nothing may appear in it.
class TestShellOps : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void trash_moves_file_data();
    void trash_moves_file();
    void fresh_home_gets_private_trash_data();
    void fresh_home_gets_private_trash();
    void same_names_get_own_entries();
    void failure_leaves_file_in_place_data();
    void failure_leaves_file_in_place();
    void trash_on_another_file_system();
    void trash_missing_file_throws();
    void recycle_bin_takes_the_file_data();
    void recycle_bin_takes_the_file();
    void recycle_bin_refuses_a_file_in_use();

private:
    // Gives a path inside this case's tree, valid only between init and cleanup, while root is
    // set.
    QString at(const QString& relative) const { return root->filePath(relative); }
    QString make_file(const QString& relative, const QByteArray& content);
    // Key -> value of a .trashinfo file, with its first line under "".
    QMap<QString, QString> read_info(const QString& path) const;

    std::unique_ptr<QTemporaryDir> root;
    // These three hold the process-wide state from before the case, which would otherwise leak
    // into the next one.
    QByteArray old_data_home;
    QByteArray old_home;
    QString old_cwd;
};

void TestShellOps::init()
{
    // A new tree per case means entries trashed by one case can't take names in the next.
    root = std::make_unique<QTemporaryDir>();
    QVERIFY(root->isValid());
    for (const char* dir : {"data", "files", "home", "cwd"})
        QVERIFY(QDir(root->path()).mkpath(dir));
    // The old values have to be read before the first qputenv. HOME is only saved here; the cases
    // that need another one set it themselves.
    old_data_home = qgetenv("XDG_DATA_HOME");
    old_home = qgetenv("HOME");
    old_cwd = QDir::currentPath();
    qputenv("XDG_DATA_HOME", at("data").toLocal8Bit());
    QVERIFY(QDir::setCurrent(at("cwd")));
}

void TestShellOps::cleanup()
{
    // The working folder stays as it was, whatever the case did.
    QCOMPARE(fixtures::snapshot(at("cwd")), (QMap<QString, QByteArray>{}));
    // Leaving the tree comes before root.reset(), since Windows won't remove a folder that is some
    // process's working folder.
    QDir::setCurrent(old_cwd);
    // qgetenv gives an empty array for both an unset and an empty variable, so either one is
    // restored as unset.
    if (old_data_home.isEmpty())
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", old_data_home);
    qputenv("HOME", old_home);
    root.reset();
}

// Makes missing parent folders first, so a case can name a nested path such as "files/d1/a.pdf"
// directly. Returns the full path, ready for sendToRecycleBin.
QString TestShellOps::make_file(const QString& relative, const QByteArray& content)
{
    const QString path = at(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    fixtures::write_bytes(path, content);
    return path;
}

QMap<QString, QString> TestShellOps::read_info(const QString& path) const
{
    QMap<QString, QString> entries;
    const QList<QByteArray> lines = fixtures::read_bytes(path).split('\n');
    if (!lines.isEmpty())
        entries.insert(QString(), QString::fromLatin1(lines.first()));
    for (const QByteArray& line : lines) {
        // Splits at the first "=", so a value may contain more of them: "Path=/x=y" gives "Path"
        // and "/x=y". Lines without a key, such as the header or a blank last line, are passed
        // over.
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            entries.insert(QString::fromLatin1(line.left(eq)), QString::fromLatin1(line.mid(eq + 1)));
    }
    return entries;
}

void TestShellOps::trash_moves_file_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "A_01.pdf";
    QTest::newRow("blanks, chinese and a percent sign") << "图纸 第1页 100%.pdf";
}

void TestShellOps::trash_moves_file()
{
    SKIP_ON_WINDOWS();
    QFETCH(QString, name);
    const QString path = make_file("files/" + name, "%PDF-1.4 content");
    // DeletionDate has whole seconds only, so the lower limit is moved back by one. A file trashed
    // at 12:00:05.700 is recorded as 12:00:05, which would lie before a start time of
    // 12:00:05.600.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    sendToRecycleBin(path);
    QVERIFY(!QFile::exists(path));

    // Restorable: the content sits in the trash, with where it came from and when.
    QCOMPARE(fixtures::read_bytes(at("data/Trash/files/" + name)), QByteArray("%PDF-1.4 content"));
    const QMap<QString, QString> info = read_info(at("data/Trash/info/" + name + ".trashinfo"));
    QCOMPARE(info.value(QString()), QStringLiteral("[Trash Info]"));
    const QString raw_path = info.value("Path");
    QVERIFY2(!raw_path.contains(u' ') && raw_path == QString::fromLatin1(raw_path.toLatin1()), qPrintable(raw_path));
    // Decoding must give back the exact source path. That holds for "100%.pdf" only if the percent
    // sign itself was written as %25.
    QCOMPARE(QFile::decodeName(QByteArray::fromPercentEncoding(raw_path.toLatin1())), path);
    const QDateTime deleted = QDateTime::fromString(info.value("DeletionDate"), QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    QVERIFY2(deleted.isValid(), qPrintable(info.value("DeletionDate")));
    QVERIFY(deleted >= before && deleted <= QDateTime::currentDateTime());
}

void TestShellOps::fresh_home_gets_private_trash_data()
{
    // The marker keeps unset apart from set but empty, which are different states of the
    // environment with the same expected result.
    QTest::addColumn<QByteArray>("data_home");  // "-" for unset
    QTest::newRow("XDG_DATA_HOME unset") << QByteArray("-");
    QTest::newRow("XDG_DATA_HOME empty") << QByteArray("");
    // Taken as it stands, this value would resolve below the working folder, which cleanup
    // compares with an empty one.
    QTest::newRow("XDG_DATA_HOME relative") << QByteArray("share");
}

// A new account: no ~/.local/share yet. The trash is made where file managers look for it,
// never relative to the working folder.
void TestShellOps::fresh_home_gets_private_trash()
{
    SKIP_ON_WINDOWS();
    QFETCH(QByteArray, data_home);
    if (data_home == "-")
        qunsetenv("XDG_DATA_HOME");
    else
        qputenv("XDG_DATA_HOME", data_home);
    // With no usable XDG_DATA_HOME the trash falls back to HOME, so HOME must point into the tree
    // before the call.
    qputenv("HOME", at("home").toLocal8Bit());
    const QString path = make_file("files/a.pdf", "A");
    sendToRecycleBin(path);

    QVERIFY(!QFile::exists(path));
    QCOMPARE(fixtures::read_bytes(at("home/.local/share/Trash/files/a.pdf")), QByteArray("A"));
    QVERIFY(QFile::exists(at("home/.local/share/Trash/info/a.pdf.trashinfo")));
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::WriteOther | QFile::ExeOther;
    // Init makes only "home", so every folder in this list was created by the call. Each must be
    // closed to group and others, while the owner keeps the execute bit needed to enter it.
    for (const char* dir : {".local", ".local/share", ".local/share/Trash", ".local/share/Trash/files",
                            ".local/share/Trash/info"}) {
        const QFile::Permissions p = QFileInfo(at("home/") + dir).permissions();
        QVERIFY2((p & others) == 0 && (p & QFile::ExeOwner), dir);
    }
}

// Names already in the trash are never replaced; each entry keeps its own origin.
void TestShellOps::same_names_get_own_entries()
{
    SKIP_ON_WINDOWS();
    // A name counts as taken when only the content is there, even with no .trashinfo beside it. So
    // "a.pdf" is passed over, the first file becomes "a_1.pdf" and the second "a_2.pdf".
    make_file("data/Trash/files/a.pdf", "orphan without info");
    QVERIFY(QDir().mkpath(at("data/Trash/info")));
    const QString first = make_file("files/d1/a.pdf", "first");
    const QString second = make_file("files/d2/a.pdf", "second");
    sendToRecycleBin(first);
    sendToRecycleBin(second);

    QCOMPARE(fixtures::read_bytes(at("data/Trash/files/a.pdf")), QByteArray("orphan without info"));
    QCOMPARE(fixtures::read_bytes(at("data/Trash/files/a_1.pdf")), QByteArray("first"));
    QCOMPARE(fixtures::read_bytes(at("data/Trash/files/a_2.pdf")), QByteArray("second"));
    // The exact list also shows that trying the taken name left no "a.pdf.trashinfo" behind.
    QCOMPARE(QDir(at("data/Trash/info")).entryList(QDir::Files), (QStringList{"a_1.pdf.trashinfo", "a_2.pdf.trashinfo"}));
    const auto origin = [this](const QString& info) {
        return QFile::decodeName(QByteArray::fromPercentEncoding(read_info(at("data/Trash/info/" + info)).value("Path").toLatin1()));
    };
    QCOMPARE(origin("a_1.pdf.trashinfo"), first);
    QCOMPARE(origin("a_2.pdf.trashinfo"), second);
}

void TestShellOps::failure_leaves_file_in_place_data()
{
    QTest::addColumn<QString>("blocked");  // what stands in the way
    QTest::newRow("a file where the trash folder belongs") << "trash";
    QTest::newRow("a file where ~/.local belongs") << "home";
}

void TestShellOps::failure_leaves_file_in_place()
{
    SKIP_ON_WINDOWS();
    QFETCH(QString, blocked);
    const QString path = make_file("files/a.pdf", "keep me");
    if (blocked == "trash") {
        // With a plain file at this path, the "files" and "info" folders can't be made below it.
        make_file("data/Trash", "not a folder");
    } else {
        // Unsetting the variable sends the call to the HOME fallback, where the blocked .local
        // lies on the way to the trash.
        qunsetenv("XDG_DATA_HOME");
        qputenv("HOME", at("home").toLocal8Bit());
        make_file("home/.local", "not a folder");
    }

    try {
        sendToRecycleBin(path);
        QFAIL("no error although the file could not reach the trash");
    } catch (const std::runtime_error& e) {
        QVERIFY2(QString::fromUtf8(e.what()).startsWith(QStringLiteral("删除失败")), e.what());
    }
    QCOMPARE(fixtures::read_bytes(path), QByteArray("keep me"));
    QVERIFY(!QFile::exists(at("data/Trash/info/a.pdf.trashinfo")));
}

// A file on another file system goes to that file system's own trash, recorded relative to its
// top folder; the home trash stays untouched.
void TestShellOps::trash_on_another_file_system()
{
    SKIP_ON_WINDOWS();
    QTemporaryDir volume(QStringLiteral("/dev/shm/velmora-trash-XXXXXX"));
    const QStorageInfo storage(volume.path());
    // The case means something only if the two folders have different mount roots; otherwise the
    // file would belong in the home trash.
    if (!volume.isValid() || storage.rootPath() == QStorageInfo(at("data")).rootPath())
        QSKIP("no second file system to try");
    const QString topdir = storage.rootPath();
    // A shared .Trash at the top folder can be chosen ahead of the per-user one, and the paths
    // checked below would then not apply.
    if (QFileInfo::exists(QDir(topdir).filePath(".Trash")))
        QSKIP("the volume has a shared trash folder");
    const QString name = QFileInfo(volume.path()).fileName() + ".pdf";  // unique among concurrent runs
    const QString path = volume.filePath(name);
    fixtures::write_bytes(path, "on the volume");
    // The per-user trash carries the numeric user id: for id 1000 on /dev/shm it is
    // /dev/shm/.Trash-1000. The new file's owner supplies that id.
    const QString trash = QDir(topdir).filePath(QStringLiteral(".Trash-%1").arg(QFileInfo(path).ownerId()));
    // Has to be read before the call, which may create the folder; it decides whether the guard
    // below may remove it.
    const bool trash_existed = QFileInfo::exists(trash);
    // This trash lies outside the temporary tree, so cleanup doesn't reach it. The guard also runs
    // when a failed check returns early. Inner folders go first and the trash itself last, and
    // rmdir removes only empty folders, so entries of a concurrent run survive.
    const auto remove_entry = qScopeGuard([&] {
        QFile::remove(trash + "/files/" + name);
        QFile::remove(trash + "/info/" + name + ".trashinfo");
        if (!trash_existed)
            for (const char* dir : {"/files", "/info", ""})
                QDir().rmdir(trash + dir);
    });

    sendToRecycleBin(path);
    QVERIFY(!QFile::exists(path));
    QCOMPARE(fixtures::read_bytes(trash + "/files/" + name), QByteArray("on the volume"));
    const QString raw = read_info(trash + "/info/" + name + ".trashinfo").value("Path");
    // For a top folder /dev/shm and a file /dev/shm/X/X.pdf the entry must read "X/X.pdf".
    QCOMPARE(QFile::decodeName(QByteArray::fromPercentEncoding(raw.toLatin1())), QDir(topdir).relativeFilePath(path));
    // The home trash folder may be absent or empty; either shows that nothing was copied there.
    QVERIFY(!QFileInfo::exists(at("data/Trash/files")) || QDir(at("data/Trash/files")).isEmpty());
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFileInfo(trash).permissions() & others, QFile::Permissions());
}

void TestShellOps::trash_missing_file_throws()
{
    const QString path = at("files/missing.pdf");
    try {
        sendToRecycleBin(path);
        QFAIL("no error for a missing file");
    } catch (const std::runtime_error& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains("missing.pdf"), e.what());
    }
}

void TestShellOps::recycle_bin_takes_the_file_data()
{
    QTest::addColumn<bool>("worker");
    QTest::newRow("main thread") << false;
    QTest::newRow("worker thread, as the window's split and merge") << true;
}

// The recycle bin through SHFileOperationW: the file leaves its folder, with a Chinese name
// and a space in it.
void TestShellOps::recycle_bin_takes_the_file()
{
#ifdef Q_OS_WIN
    QFETCH(bool, worker);
    const QString path = make_file("files/图纸 A-01.pdf", "%PDF-1.4 content");
    if (worker) {
        // An exception leaving a thread's function ends the process, so it is caught inside and
        // carried out as text. The join comes before the text is read, and the check runs on the
        // main thread.
        QString error;
        std::thread([&] {
            try {
                sendToRecycleBin(path);
            } catch (const std::exception& e) {
                error = QString::fromUtf8(e.what());
            }
        }).join();
        QVERIFY2(error.isEmpty(), qPrintable(error));
    } else {
        sendToRecycleBin(path);
    }
    QVERIFY(!QFile::exists(path));
    QVERIFY(QDir(at("files")).isEmpty());
#else
    QSKIP("the recycle bin is Windows'");
#endif
}

// Another program holds the file open and lets nobody delete it: the file stays where it was
// and the message names it.
void TestShellOps::recycle_bin_refuses_a_file_in_use()
{
#ifdef Q_OS_WIN
    const QString path = make_file("files/open.pdf", "%PDF-1.4 content");
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    // Sharing is granted for reading but not for deleting, so a delete fails for as long as this
    // handle is open.
    HANDLE held = CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    QVERIFY(held != INVALID_HANDLE_VALUE);
    QString message;
    try {
        sendToRecycleBin(path);
    } catch (const std::runtime_error& e) {
        message = QString::fromUtf8(e.what());
    }
    // Closed before the checks, because a failed one returns at once and would leave the file
    // locked while the tree is removed.
    CloseHandle(held);
    // If the call throws nothing, the message stays empty and this check fails, so the missing
    // error is caught here too.
    QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));
    QCOMPARE(fixtures::read_bytes(path), QByteArray("%PDF-1.4 content"));
#else
    QSKIP("Windows' sharing modes");
#endif
}

// Runs the cases under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestShellOps)
#include "test_shell_ops.moc"

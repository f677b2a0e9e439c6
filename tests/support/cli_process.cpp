/*
 * Starts the command as a child process and turns its end into a CliRun. One path, shared by every
 * caller, names the program: it begins as the build's own, and use_portable_copy repoints it, so
 * runs made before that call use the build's. run_cli leaves the waiting and reading to finished.
 */
#include "support/cli_process.h"

#include "base/app_paths.h"
#include "support/fixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

namespace cli_process {

QString& cli_path()
{
    static QString path = QDir(fixtures::build_dir()).filePath(QStringLiteral("velmora-cli"));
    return path;
}

void use_portable_copy(const QString& app_dir)
{
    QVERIFY2(QFileInfo(cli_path()).isExecutable(), qPrintable(cli_path()));
    const QString copy = at(app_dir, QStringLiteral("velmora-cli"));
    QVERIFY(QFile::copy(cli_path(), copy));
    QVERIFY(QFile::link(at(fixtures::build_dir(), QStringLiteral("models")), at(app_dir, QStringLiteral("models"))));
    fixtures::write_bytes(at(app_dir, PORTABLE_MARKER), "");
    cli_path() = copy;
}

CliRun finished(QProcess& process, int timeout_ms)
{
    CliRun r;
    if (!process.waitForFinished(timeout_ms)) {
        // The second wait collects the killed process before its QProcess is destroyed. The
        // untouched result goes back: code -1, no output.
        process.kill();
        process.waitForFinished();
        return r;
    }
    // A crash also counts as finished, but its exit code means nothing, so it becomes -1.
    r.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    r.out = process.readAllStandardOutput();
    r.err = process.readAllStandardError();
    // Parsing does not throw: bad output leaves a discarded value, not a null one.
    if (process.arguments().contains(QStringLiteral("--json")))
        r.json = Json::parse(r.out.constData(), r.out.constData() + r.out.size(), nullptr, false);
    return r;
}

CliRun run_cli(const QStringList& args, int timeout_ms)
{
    QProcess p;
    p.start(cli_path(), args);
    return finished(p, timeout_ms);
}

QString str(const Json& j)
{
    return j.is_string() ? QString::fromStdString(j.get<std::string>()) : QString();
}

QString at(const QString& dir, const QString& name)
{
    return QDir(dir).filePath(name);
}

QString plain_settings(const QString& dir)
{
    const QString path = at(dir, QStringLiteral("settings.json"));
    fixtures::write_bytes(path, R"({"separator": "_", "postprocess_enabled": false, "cleanup_mode": 0})");
    return path;
}

}  // namespace cli_process

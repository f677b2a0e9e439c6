#pragma once
// velmora-cli run as a separate process: a portable copy of the built command in a folder of
// the test's own (its journals go to that folder's "_internal", not beside the build's
// program), and one run's exit code, output and parsed report.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

class QProcess;

namespace cli_process {

using Json = nlohmann::ordered_json;

struct CliRun {
    int code = -1;  // -1 when the command crashed or did not end in time (it is killed)
    QByteArray out;
    QByteArray err;
    Json json;  // the parsed report when --json was given and it parsed
};

// The command the tests run: the build's, then the portable copy once made.
QString& cli_path();
// Copies the built command with the build's models into `app_dir` as a portable copy and
// runs that from then on. Fails the current test (QVERIFY) when it cannot.
void use_portable_copy(const QString& app_dir);

// A started command waited for, at most `timeout_ms`.
CliRun finished(QProcess& process, int timeout_ms = 300000);
CliRun run_cli(const QStringList& args, int timeout_ms = 300000);

QString str(const Json& j);  // a JSON string's text, "" for anything else
QString at(const QString& dir, const QString& name);
// A settings file in `dir` that keeps the texts as read: "_" between them, no clean-up.
QString plain_settings(const QString& dir);

}  // namespace cli_process

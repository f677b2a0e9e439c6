/*
 * Tries the folders in order and stops at the first translation that both loads and installs; a
 * file that fails is reported and the search goes on.
 */
#include "base/qt_translations.h"

#include "base/console.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

QTranslator* install_qt_translations(const QString& app_dir)
{
    const QString file = QStringLiteral("qtbase_zh_CN.qm");
    const QStringList folders{app_dir, QDir(app_dir).filePath(QStringLiteral("translations")),
                              QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString& folder : folders) {
        // An empty folder would make the name relative and so search the working folder.
        if (folder.isEmpty() || !QFileInfo::exists(QDir(folder).filePath(file)))
            continue;
        // Parented to the application, which deletes it at exit.
        auto* translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(file, folder) && QCoreApplication::installTranslator(translator))
            return translator;
        console_line(QStringLiteral("无法加载界面翻译: %1").arg(QDir(folder).filePath(file)));
        delete translator;
    }
    return nullptr;
}

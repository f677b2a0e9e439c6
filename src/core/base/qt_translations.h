#pragma once
#include <QString>

class QTranslator;

// Gives Qt's own texts (standard buttons, file and folder dialogs) in Chinese, to match the
// window. Looks for "qtbase_zh_CN.qm" beside the executable in `app_dir`, then in its
// "translations" folder (a portable copy carries its own), then in Qt's translations folder.
// The translator is installed into the running application, which owns it; nullptr when no
// file was found or none could be read (the texts stay in English).
QTranslator* install_qt_translations(const QString& app_dir);

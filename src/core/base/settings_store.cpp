/*
 * Holds the settings between load and save; path_ must stay declared before values_, whose
 * initialiser reads it.
 */
#include "base/settings_store.h"

#include "base/console.h"

#include <utility>

namespace settings {

Store::Store(QString path) : path_(std::move(path)), values_(load(path_)) {}

bool Store::save()
{
    QString error;
    if (settings::save(path_, values_, &error))
        return true;
    console_line(QStringLiteral("保存配置失败: %1").arg(error));
    return false;
}

}  // namespace settings

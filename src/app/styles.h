#pragma once
#include <QString>

// The batch button's looks: idle green, running red, disabled grey.
inline QString batch_button_style(const QString& background, const QString& text_color = QStringLiteral("white"))
{
    return QStringLiteral("QPushButton { background-color: %1; color: %2; font-weight: bold; font-size: 14px;"
                          " padding: 12px 20px; border-radius: 4px; }")
        .arg(background, text_color);
}

// Stored clean-up value -> entry of the drop-down (-1: no entry). Older settings files
// stored "移除空格换行" as 3, before "移除汉字" existed.
inline int cleanup_entry_from_stored(int stored)
{
    if (stored >= 0 && stored <= 2)
        return stored;
    if (stored == 3 || stored == 4)
        return 4;
    return -1;
}

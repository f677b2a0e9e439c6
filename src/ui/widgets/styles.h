#pragma once
#include <QString>

// The batch button's looks: idle green, running red, disabled grey.
inline QString batch_button_style(const QString& background, const QString& text_color = QStringLiteral("white"))
{
    return QStringLiteral("QPushButton { background-color: %1; color: %2; font-weight: bold; font-size: 14px;"
                          " padding: 12px 20px; border-radius: 4px; }")
        .arg(background, text_color);
}

#pragma once
#include <QString>

// The batch button's looks: idle green, running red, disabled grey.
inline QString batchButtonStyle(const QString& background, const QString& text_color = QStringLiteral("white"))
{
    return QStringLiteral("QPushButton { background-color: %1; color: %2; font-weight: bold; font-size: 14px;"
                          " padding: 12px 20px; border-radius: 4px; }")
        .arg(background, text_color);
}

// The small buttons of the left panel's rows, with tight padding.
inline QString compactButtonStyle()
{
    return QStringLiteral(
        "QPushButton { padding-left: 6px; padding-right: 6px; padding-top: 4px; padding-bottom: 4px; }");
}

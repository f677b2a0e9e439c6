#pragma once
#include <QString>
#include <QStringList>

// A named set of region save lines with the separator that joins their texts.
struct Template {
    QString name;
    QStringList regions;
    QString separator = QStringLiteral("_");
    QString created_time;
};

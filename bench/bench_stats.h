#pragma once
// Small statistics shared by the measuring programs.
#include <QList>
#include <algorithm>

// Middle value (mean of the two middle ones for an even count); 0 for none.
inline double median(QList<double> v)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    const qsizetype n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

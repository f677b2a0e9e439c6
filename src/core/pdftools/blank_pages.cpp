/*
 * Judges a page blank from its text and whiteness, and cuts a list of such verdicts into runs of
 * page numbers.
 */
#include "pdftools/blank_pages.h"

bool is_blank_page(int text_length, double white_share)
{
    return text_length == 0 && white_share > BLANK_WHITE_SHARE;
}

QList<QList<int>> group_non_blank_pages(const QList<bool>& blank)
{
    QList<QList<int>> groups;
    QList<int> current;
    for (qsizetype i = 0; i < blank.size(); ++i) {
        if (blank[i]) {
            if (!current.isEmpty()) {
                groups.append(current);
                current.clear();
            }
        } else {
            current.append(int(i) + 1);
        }
    }
    // A run that reaches the last page meets no blank to close it.
    if (!current.isEmpty())
        groups.append(current);
    return groups;
}

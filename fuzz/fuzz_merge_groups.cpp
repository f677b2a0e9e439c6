// The series pattern of merge groups, read from file names the user listed.
#include "fuzz_input.h"
#include "pdftools/merge_groups.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString stem = fuzz::text(data, size);
    if (const auto key = match_series_stem(stem)) {
        // The base is a prefix of the stem; the number is digits without leading zeros.
        FUZZ_CHECK(stem.startsWith(key->base));
        FUZZ_CHECK(key->base.size() < stem.size());
        FUZZ_CHECK(!key->number.digits.isEmpty());
        FUZZ_CHECK(key->number.digits == QLatin1String("0") || key->number.digits[0] != u'0');
        for (QChar c : key->number.digits)
            FUZZ_CHECK(c >= u'0' && c <= u'9');
        // What follows the base is one optional "_" or "-" and then only decimal digits.
        QString rest = stem.mid(key->base.size());
        if (rest.startsWith(u'_') || rest.startsWith(u'-'))
            rest.remove(0, 1);
        FUZZ_CHECK(!rest.isEmpty());
        for (const uint cp : rest.toUcs4())
            FUZZ_CHECK(QChar::category(char32_t(cp)) == QChar::Number_DecimalDigit);
    }
    (void)get_sort_key(stem + QStringLiteral(".pdf"));

    // Lines of the input as a file list.
    QStringList files;
    for (const QString& line : stem.split(u'\n'))
        files.append(QStringLiteral("/d/") + line + QStringLiteral(".pdf"));
    const QList<MergeGroup> groups = analyze_merge_groups(files);
    qsizetype members = 0;
    for (const MergeGroup& g : groups) {
        FUZZ_CHECK(g.members.size() >= 2);
        for (const QString& m : g.members)
            FUZZ_CHECK(files.contains(m));
        members += g.members.size();
    }
    FUZZ_CHECK(members <= files.size() + groups.size());
    QStringList sorted = files;
    sort_by_merge_key(sorted);
    FUZZ_CHECK(sorted.size() == files.size());
    return 0;
}

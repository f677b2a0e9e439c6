// Natural file-name order as a property: a strict weak ordering. Three names from one
// input, cut at NUL bytes.
#include "fuzz_input.h"
#include "pdftools/natural_sort.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QStringList n = fuzz::texts(data, size, 3);
    const QString& a = n[0];
    const QString& b = n[1];
    const QString& c = n[2];
    const int ab = natural_compare(a, b), ba = natural_compare(b, a);
    const int bc = natural_compare(b, c), ac = natural_compare(a, c);

    FUZZ_CHECK(ab >= -1 && ab <= 1);
    // Consistent with equality.
    FUZZ_CHECK(natural_compare(a, a) == 0);
    if (a == b)
        FUZZ_CHECK(ab == 0);
    // Antisymmetric.
    FUZZ_CHECK(ab == -ba);
    // Transitive, ties included.
    if (ab <= 0 && bc <= 0)
        FUZZ_CHECK(ac <= 0);
    if (ab < 0 && bc <= 0)
        FUZZ_CHECK(ac < 0);
    if (ab <= 0 && bc < 0)
        FUZZ_CHECK(ac < 0);
    if (ab == 0)
        FUZZ_CHECK(ac == bc);
    // The sort built on it orders paths by their file names.
    QStringList list{c, a, b, a};
    sort_paths_naturally(list);
    FUZZ_CHECK(list.size() == 4);
    const auto name_less = [](const QString& x, const QString& y) {
        return natural_less(x.mid(x.lastIndexOf(u'/') + 1), y.mid(y.lastIndexOf(u'/') + 1));
    };
    FUZZ_CHECK(std::is_sorted(list.begin(), list.end(), name_less));
    return 0;
}

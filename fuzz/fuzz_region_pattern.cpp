// A region's pattern and the text read in it: both come from outside (a template, a page).
#include "fuzz_input.h"
#include "naming/region_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first line is the pattern, the rest the text.
    const QString input = fuzz::text(data, size);
    const qsizetype cut = input.indexOf(u'\n');
    const QString pattern = cut < 0 ? input : input.left(cut);
    const QString text = cut < 0 ? QString() : input.mid(cut + 1);
    const PatternResult r = apply_pattern(text, pattern);
    switch (r.outcome) {
    case PatternOutcome::None:
        FUZZ_CHECK(pattern.isEmpty() && r.text == text);
        break;
    case PatternOutcome::Failed:
        FUZZ_CHECK(r.text == text);
        break;
    case PatternOutcome::Ok:
        // The first match of the text as read, so part of it.
        FUZZ_CHECK(!r.text.isEmpty() && text.contains(r.text));
        break;
    case PatternOutcome::Repaired:
        // Only characters are exchanged: a match is never longer than the text.
        FUZZ_CHECK(!r.text.isEmpty() && r.text.size() <= text.size());
        break;
    }
    return 0;
}

// The region save line: templates and the text cache read it from outside text.
#include "fuzz_input.h"
#include "document/selection_region.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString line = fuzz::text(data, size);
    std::optional<SelectionRegion> region;
    try {
        region = SelectionRegion::from_save_format(line);
    } catch (const RegionFormatError&) {
        return 0;  // reported to the user
    }
    if (!region)
        return 0;
    // Whatever is accepted can be placed on a page: finite ratios only.
    FUZZ_CHECK(std::isfinite(region->x_ratio) && std::isfinite(region->y_ratio));
    FUZZ_CHECK(std::isfinite(region->x2_ratio) && std::isfinite(region->y2_ratio));

    // One trip through the writer settles the text (trimmed name, 7-decimal ratios); a
    // second trip must change nothing.
    const QString once = region->to_save_format();
    std::optional<SelectionRegion> again;
    try {
        again = SelectionRegion::from_save_format(once);
    } catch (const RegionFormatError&) {
        FUZZ_CHECK(!"a written line does not read back");
    }
    // The name is what stands before the first "&&&", so it never holds one.
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->name == region->name);
    FUZZ_CHECK(again->pattern == region->pattern);
    FUZZ_CHECK(again->to_save_format() == once);
    FUZZ_CHECK(again->px_x == region->px_x && again->px_y == region->px_y);
    FUZZ_CHECK(again->px_w == region->px_w && again->px_h == region->px_h);
    const double before[] = {region->x_ratio, region->y_ratio, region->x2_ratio, region->y2_ratio};
    const double after[] = {again->x_ratio, again->y_ratio, again->x2_ratio, again->y2_ratio};
    for (int i = 0; i < 4; ++i)
        FUZZ_CHECK(std::fabs(after[i] - before[i]) <= 5.1e-8 * std::max(1.0, std::fabs(before[i])));
    return 0;
}

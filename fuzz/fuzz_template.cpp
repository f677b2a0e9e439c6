// Template files: any JSON file in the templates folder, and the region lines inside.
#include "fuzz_input.h"
#include "templates/template_file.h"
#include "document/selection_region.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Template t;
    try {
        t = template_from_json(fuzz::bytes(data, size));
    } catch (const TemplateFileError& e) {
        FUZZ_CHECK(!e.message().isEmpty());
        return 0;
    }
    // The written form reads back as the same template.
    const QByteArray written = template_to_json(t);
    Template again;
    try {
        again = template_from_json(written);
    } catch (const TemplateFileError&) {
        FUZZ_CHECK(!"a written template does not read back");
    }
    FUZZ_CHECK(again.name == t.name && again.regions == t.regions);
    FUZZ_CHECK(again.separator == t.separator && again.created_time == t.created_time);
    // Loading parses every region line; a bad one is an error to report, never a crash.
    for (const QString& line : t.regions) {
        try {
            (void)SelectionRegion::from_save_format(line);
        } catch (const RegionFormatError&) {
        }
    }
    return 0;
}

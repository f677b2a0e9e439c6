// The update file as fetched: plain "key=value" text or the repository's web page.
#include "update/update_check.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Text, then (after a NUL) our own version to compare with.
    const QStringList parts = fuzz::texts(data, size, 2);
    const QString version = parts[1].isEmpty() ? QStringLiteral("9.4.2") : parts[1];
    qsizetype logged = 0;
    const UpdateInfo info = parse_update_text(parts[0], QStringLiteral("https://example.invalid/download"), version,
                                              [&logged](const QString& line) { logged += line.size(); });
    FUZZ_CHECK(logged > 0);
    // Only a web address is ever handed on, and only for a newer version.
    if (info.notice_url) {
        FUZZ_CHECK(info.newer && !info.failed);
        FUZZ_CHECK(is_openable_update_url(*info.notice_url));
    }
    (void)quoted_for_log(parts[0]);
    return 0;
}

// The settings file, read at start from beside the executable.
#include "base/settings.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Json config = settings::from_bytes(fuzz::bytes(data, size));
    FUZZ_CHECK(config.is_object());
    // Every default key is there, whatever the file held.
    const Json defaults = settings::defaults();
    for (const auto& [key, value] : defaults.items())
        FUZZ_CHECK(config.contains(key));
    // The typed readers take any value.
    for (const auto& [key, value] : config.items()) {
        (void)settings::get_string(config, key.c_str(), QString());
        (void)settings::get_bool(config, key.c_str(), false);
        (void)settings::get_int(config, key.c_str(), 0);
        (void)settings::get_double(config, key.c_str(), 0.0);
    }
    // What is read is written and read back unchanged (the next save keeps it).
    const QByteArray written = settings::dump(config);
    const Json again = settings::from_bytes(written);
    FUZZ_CHECK(again == config);
    FUZZ_CHECK(settings::dump(again) == written);
    return 0;
}

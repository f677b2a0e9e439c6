#include "base/console.h"

#include <cstdio>
#include <mutex>

bool DEBUG_CONSOLE = false;

namespace {
std::mutex console_mutex;
std::FILE* console_stream = stdout;
}

void console_line(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    std::lock_guard lock(console_mutex);
    if (!console_stream)
        return;
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), console_stream);
    std::fputc('\n', console_stream);
    std::fflush(console_stream);
}

void debug_line(const QString& text)
{
    if (DEBUG_CONSOLE)
        console_line(text);
}

void set_console_stream(std::FILE* stream)
{
    std::lock_guard lock(console_mutex);
    console_stream = stream;
}

#include "base/console.h"

#include <atomic>
#include <cstdio>

namespace {

// The sink of the running program. Every layer writes to the process's one standard
// output, from code that has no handle to pass (the MuPDF wrapper, the OCR set-up, the
// PDF tools), so the sink main() installs is found here.
std::atomic<ConsoleSink*> installed{nullptr};

ConsoleSink& current()
{
    static ConsoleSink fallback;
    ConsoleSink* sink = installed.load();
    return sink ? *sink : fallback;
}

}  // namespace

void ConsoleSink::write(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    std::lock_guard lock(mutex_);
    if (!stream_)
        return;
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stream_);
    std::fputc('\n', stream_);
    std::fflush(stream_);
}

InstalledConsole::InstalledConsole(ConsoleSink& sink) : previous_(installed.exchange(&sink)) {}

InstalledConsole::~InstalledConsole()
{
    installed.store(previous_);
}

void console_line(const QString& text)
{
    current().write(text);
}

void debug_line(const QString& text)
{
    ConsoleSink& sink = current();
    if (sink.debug())
        sink.write(text);
}

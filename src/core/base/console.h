#pragma once
#include <QString>
#include <cstdio>
#include <mutex>

// Where console lines go, and whether progress chatter goes there too (debug mode: the
// window was started with "-on"). Each program's main() makes one and installs it; tests
// install their own to read what was written.
class ConsoleSink {
public:
    // `stream` null: lines go nowhere (the headless command keeps stdout for its report).
    explicit ConsoleSink(std::FILE* stream = stdout, bool debug = false) : stream_(stream), debug_(debug) {}
    ConsoleSink(const ConsoleSink&) = delete;
    ConsoleSink& operator=(const ConsoleSink&) = delete;

    void write(const QString& text);
    bool debug() const { return debug_; }

private:
    std::mutex mutex_;
    std::FILE* const stream_;
    const bool debug_;
};

// Makes `sink` the process's console while it lives, then puts back the one it replaced.
// Without one installed, lines go to stdout and debug mode is off.
class InstalledConsole {
public:
    explicit InstalledConsole(ConsoleSink& sink);
    ~InstalledConsole();
    InstalledConsole(const InstalledConsole&) = delete;
    InstalledConsole& operator=(const InstalledConsole&) = delete;

private:
    ConsoleSink* previous_;
};

// A line for the console. Secondary failures are always written (a terminal that
// started the program sees them); progress chatter goes through debug_line only.
void console_line(const QString& text);
// Written only in debug mode.
void debug_line(const QString& text);

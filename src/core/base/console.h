#pragma once
#include <QString>
#include <cstdio>

// Debug mode: the process was started with "-on".
extern bool DEBUG_CONSOLE;

// A line for the console. Secondary failures are always written (a terminal that
// started the program sees them); progress chatter goes through debug_line only.
void console_line(const QString& text);
// Where console lines go: stdout by default; the headless command keeps stdout for its report.
void set_console_stream(std::FILE* stream);
// Printed only in debug mode.
void debug_line(const QString& text);

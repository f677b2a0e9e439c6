#pragma once
// Text filters that every composed name goes through.
#include <QString>
#include <QStringList>

// Indices of the clean-up drop-down entries; CLEANUP_NONE is "no entry selected".
enum CleanupMode : int {
    CLEANUP_NONE = -1,
    CLEANUP_KEEP = 0,          // 保留原始文本
    CLEANUP_ALNUM_CJK = 1,     // 仅保留字母数字中文
    CLEANUP_DIGITS = 2,        // 仅保留数字
    CLEANUP_REMOVE_CJK = 3,    // 移除汉字
    CLEANUP_REMOVE_SPACES = 4, // 移除空格换行
};

// Makes a text usable as a Windows file name: \ / : * ? " < > | become "_",
// line breaks, apostrophes and control characters go, the ends are trimmed.
QString clean_filename(const QString& text);

// Removes each single space (U+0020) whose two neighbours in the input are both
// ideographs U+4E00..U+9FFF. Runs of two or more spaces stay whole.
QString clean_chinese_spaces(const QString& text);

// Per line: trailing whitespace removed, blank lines dropped, clean_chinese_spaces
// applied; line feeds kept, leading whitespace kept.
QString clean_chinese_spaces_keep_newlines(const QString& text);

// Applies a clean-up mode (see CleanupMode); any other value leaves the text unchanged.
QString cleanup_text(const QString& text, int mode);

#pragma once
// Writing page turns into the file itself. The new content goes to a hidden temporary
// file in the source's own folder, which then replaces the source in one rename: the
// source is either the old file or the complete new one, never a half-written copy, and
// the temporary file never outlives a failure. Failures throw std::exception.
#include <QMap>
#include <QString>
#include <functional>

// Hidden temporary file beside `target` ("." + name + random part + the target's
// extension); `write` fills it; it then replaces `target` by one rename, keeping the
// target's permissions. The temporary file is removed in every other outcome.
void replace_through_temp(const QString& target, const std::function<void(const QString& temp_path)>& write);

// Full rewrite of the PDF with new stored rotations (page index from 0 -> degrees).
void save_pdf_rotations(const QString& path, const QMap<int, int>& stored_rotations);

// Rewrites the image with frame `frame` turned clockwise by `degrees` (a multiple of
// 90); every other frame is written unchanged, the pixel format is kept. The format
// written is the one named by the file's lower-cased extension.
void save_image_rotation(const QString& path, int frame, int degrees);

// Windows: true when the file cannot be opened for reading and writing (held by another
// program, read-only or missing). Elsewhere: true for an existing file that is read-only.
bool is_file_locked(const QString& path);

#pragma once
#include <QString>

// Moves one file to the recycle bin / trash, from where the user can restore it: the
// window's delete, split and merge, and velmora-cli split share it. Never deletes
// outright: when the trash cannot take the file, it stays and this throws
// std::runtime_error (UTF-8 text).
void move_to_trash(const QString& file_path);

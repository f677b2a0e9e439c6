#pragma once
#include <QString>

// File-manager operations shared by the file list, split and merge. Each throws
// std::runtime_error (UTF-8 text) when it fails; callers report it.

// Moves one file to the recycle bin / trash, from where the user can restore it.
// Never deletes outright: when the trash cannot take the file, it stays and this throws.
void sendToRecycleBin(const QString& file_path);

// Shows the file's folder in the file manager with the file selected (where the file manager
// can select), and returns at once. Throws only when nothing could be started.
void revealInFileManager(const QString& file_path);

// Opens a folder in the file manager and returns at once. Throws when nothing could be started.
void openFolder(const QString& folder);

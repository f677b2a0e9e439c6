#pragma once
#include "base/settings.h"

namespace settings {

// The settings file's contents held while the program runs: read once, written whole by
// save() after each change.
class Store {
public:
    explicit Store(QString path);
    Json& values() { return values_; }
    const Json& values() const { return values_; }
    // A failure is told on the console; the values in memory stay as they are.
    bool save();

private:
    QString path_;
    Json values_;
};

}  // namespace settings

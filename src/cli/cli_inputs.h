#pragma once
// What a run works on: the files (as the window's file list would hold them) and the regions.
#include "document/selection_region.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace cli {

// Files and folders as given: a folder gives its direct entries with a supported extension,
// any other path is taken when its extension is supported (whether it exists or not: it
// then fails like any unreadable file). Paths normalised, the first of equal ones kept,
// sorted stably by file name in natural order.
QStringList collect_files(const QStringList& paths);

// One --region value: four comma-separated ratios X1,Y1,X2,Y2. Throws UsageError.
SelectionRegion region_from_spec(const QString& spec, int index);

// The region lines of a template file that parse, in order. Throws UsageError when the file
// cannot be read, a line is malformed or no region is left.
QList<SelectionRegion> regions_from_template(const QString& path);

}  // namespace cli

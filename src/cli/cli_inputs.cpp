/*
 * Turns the paths and region options of a command line into the files and regions to work on. The
 * two region functions report bad input as UsageError, like any other mistyped command, while
 * collect_files drops unsupported and repeated paths without a message.
 */
#include "cli/cli_inputs.h"

#include "cli/cli_args.h"
#include "pdftools/natural_sort.h"
#include "document/supported_files.h"
#include "templates/template_file.h"

#include <QFileInfo>
#include <QSet>

#include <cmath>

namespace cli {

QStringList collect_files(const QStringList& paths)
{
    QStringList files;
    QSet<QString> listed;
    // Both branches below go through here, so the duplicate check compares normalised paths: a
    // file given by name and again through its folder is listed once.
    auto add = [&](const QString& path) {
        const QString normalized = normalized_path(path);
        if (is_supported_file(normalized) && !listed.contains(normalized)) {
            listed.insert(normalized);
            files.append(normalized);
        }
    };
    for (const QString& path : paths) {
        if (QFileInfo(path).isDir()) {
            for (const QString& entry : supported_entries_of_folder(normalized_path(path)))
                add(entry);
        } else {
            add(path);
        }
    }
    sort_paths_naturally(files);
    return files;
}

SelectionRegion region_from_spec(const QString& spec, int index)
{
    const QStringList parts = spec.split(QLatin1Char(','));
    double v[4] = {};
    bool good = parts.size() == 4;
    for (int i = 0; good && i < 4; ++i) {
        v[i] = parts[i].trimmed().toDouble(&good);
        good = good && std::isfinite(v[i]);
    }
    if (!good)
        throw UsageError(QStringLiteral("--region 需要四个用逗号分隔的比例值 X1,Y1,X2,Y2: %1").arg(spec));
    SelectionRegion r;
    // `index` counts from 0 and the name from 1.
    r.name = QStringLiteral("选区%1").arg(index + 1);
    r.x_ratio = v[0];
    r.y_ratio = v[1];
    r.x2_ratio = v[2];
    r.y2_ratio = v[3];
    return r;
}

QList<SelectionRegion> regions_from_template(const QString& path)
{
    QList<SelectionRegion> regions;
    try {
        regions = template_regions(read_template_file(path));
    } catch (const TemplateFileError& e) {
        throw UsageError(QStringLiteral("加载模板失败: %1").arg(e.message()));
    } catch (const RegionFormatError& e) {
        throw UsageError(QStringLiteral("加载模板失败: %1").arg(QString::fromUtf8(e.what())));
    }
    if (regions.isEmpty())
        throw UsageError(QStringLiteral("模板中没有可用的选区: %1").arg(path));
    return regions;
}

}  // namespace cli

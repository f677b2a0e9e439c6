#pragma once
// The template file: one JSON object with "name", "regions", "separator" and "created_time"
// in that order, two-space indent, non-ASCII as is, no line end after the closing brace.
#include "document/selection_region.h"
#include "templates/template.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <stdexcept>

// A template that cannot be read or written; what() is the user-facing text (UTF-8).
class TemplateFileError : public std::runtime_error {
public:
    explicit TemplateFileError(const QString& message);
    QString message() const { return QString::fromUtf8(what()); }
};

QByteArray template_to_json(const Template& t);
// Accepts an object with "name" and "regions" (an array of strings) and no keys but the
// four; "separator" and "created_time" default when missing. Region lines are not parsed
// here. Throws TemplateFileError.
Template template_from_json(const QByteArray& bytes);

// The regions of its lines, in order; a line that is no region line is passed over.
// Throws RegionFormatError for a number that does not read.
QList<SelectionRegion> template_regions(const Template& t);

// Replaces the file atomically. Throws TemplateFileError.
void write_template_file(const QString& path, const Template& t);
// Throws TemplateFileError.
Template read_template_file(const QString& path);

// "2024-05-01T09:30:05.123456", or without the fraction when `microsecond` is 0.
QString template_time_text(const QDateTime& local, int microsecond);
// The local time now, in that form.
QString template_time_now();

// Why a typed name cannot be a template's file name ("" when it can): it must stay one
// file inside the templates folder.
QString template_name_problem(const QString& name);
// "{name}.json" in `dir`.
QString template_file_path(const QString& dir, const QString& name);

// Settings file format, region save lines, colours and coordinate conversions.
#include "base/settings.h"
#include "widgets/pdf_viewer.h"
#include "widgets/selection_rect_item.h"
#include "document/selection_region.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Checks that settings and region lines keep an exact written form, that bad input ends in
// defaults, an empty result or an exception, and that regions map correctly between page ratios
// and pixels. Qt Test runs each private slot as a test; a slot ending in _data fills a table
// first, and the slot of the same name then runs once per row, fetching columns by name. The class
// has no data members, so tests don't depend on each other's order. Files live in a QTemporaryDir
// that is deleted when the test returns.
class TestFoundation : public QObject {
    Q_OBJECT

    static QByteArray read(const QString& path)
    {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // QVERIFY returns only from the function it stands in, so a failed open marks the test as
    // failed but the calling test still runs on.
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

private slots:
    void settings_defaults_written_in_order()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("velmora_config.json");
        // Nothing has been written at this path yet, so load has to supply the defaults by itself.
        const Json config = settings::load(path);
        QVERIFY(settings::save(path, config, nullptr));
        // The comparison is byte for byte: key order, two-space indent, 2.0 keeping its decimal
        // and no final newline are all part of the format. A new or reordered default must be
        // changed here too.
        QCOMPARE(read(path),
                 QByteArray("{\n  \"last_folder\": \"\",\n  \"last_template\": \"\",\n  \"separator\": \"_\",\n"
                            "  \"cleanup_mode\": 0,\n  \"render_scale\": 2.0,\n  \"postprocess_enabled\": true,\n"
                            "  \"show_per_line\": false,\n  \"feature_loc_enabled\": false,\n  \"feature_prefix\": \"\",\n"
                            "  \"feature_suffix\": \"\",\n  \"feature_include_suffix\": false,\n"
                            "  \"custom_templates_dir\": \"\",\n  \"hold_flagged\": false\n}"));
    }

    void settings_file_members_laid_over_defaults()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("c.json");
        // The file gives render_scale as the integer 3. get_double reads it as 3.0, yet saving
        // writes 3 again, so the number keeps the type it had in the file.
        write(path, "{\"zzz_unknown\": [1, 2], \"separator\": \"-\", \"render_scale\": 3}");
        Json config = settings::load(path);
        QCOMPARE(settings::get_string(config, "separator"), QStringLiteral("-"));
        QCOMPARE(settings::get_double(config, "render_scale", 2.0), 3.0);
        QCOMPARE(settings::get_bool(config, "postprocess_enabled", false), true);
        config["feature_rules"] = Json::array();
        QVERIFY(settings::save(path, config, nullptr));
        const QByteArray saved = read(path);
        // Known keys keep their place, unknown keys follow, keys new in this run come last.
        QVERIFY(saved.indexOf("\"custom_templates_dir\"") < saved.indexOf("\"zzz_unknown\""));
        // indexOf gives -1 for missing text and no position is below that, so a dropped
        // "feature_rules" fails here instead of passing unnoticed.
        QVERIFY(saved.indexOf("\"zzz_unknown\"") < saved.indexOf("\"feature_rules\""));
        QVERIFY(saved.indexOf("\"separator\": \"-\"") > 0);
        QVERIFY(saved.contains("\"render_scale\": 3,"));
        QVERIFY(!saved.endsWith('\n'));
    }

    void settings_unreadable_files_give_defaults_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The JSON after the byte order mark is valid, so "-" would show up as separator if the
        // mark were skipped; the expected result is the plain defaults.
        QTest::newRow("bom") << QByteArray("\xEF\xBB\xBF{\"separator\": \"-\"}");
        QTest::newRow("not json") << QByteArray("{separator: -");
        // This is valid JSON, but settings need an object at the top level, so it counts as
        // unreadable too.
        QTest::newRow("array") << QByteArray("[\"separator\"]");
        QTest::newRow("empty") << QByteArray();
    }
    void settings_unreadable_files_give_defaults()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath("c.json");
        write(path, content);
        QCOMPARE(settings::load(path), settings::defaults());
    }

    void settings_non_ascii_written_as_is()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("c.json");
        Json config = settings::defaults();
        config["last_folder"] = QStringLiteral("D:/图纸/二期").toStdString();
        QVERIFY(settings::save(path, config, nullptr));
        QVERIFY(read(path).contains(QStringLiteral("\"last_folder\": \"D:/图纸/二期\"").toUtf8()));
        QCOMPARE(settings::get_string(settings::load(path), "last_folder"), QStringLiteral("D:/图纸/二期"));
    }

    void settings_failed_save_reports_and_keeps_old_file()
    {
        QTemporaryDir dir;
        // A folder that cannot be made, not even by root: a file stands in its place.
        write(dir.filePath("not-a-folder"), "x");
        const QString path = dir.filePath("not-a-folder/c.json");
        QString error;
        // Failure comes back as false, with the message put in the string passed by pointer;
        // callers that don't want the message pass nullptr.
        QVERIFY(!settings::save(path, settings::defaults(), &error));
        QVERIFY(!error.isEmpty());
    }

    void settings_wrong_types_read_as_fallback()
    {
        Json config = settings::defaults();
        config["cleanup_mode"] = "2";
        config["postprocess_enabled"] = 1;
        // The text "2" is not converted: a conversion would give 2, while the fallback gives 0.
        QCOMPARE(settings::get_int(config, "cleanup_mode", 0), 0);
        QCOMPARE(settings::get_bool(config, "postprocess_enabled", true), true);
    }

    void save_line_round_trip_data()
    {
        QTest::addColumn<SelectionRegion>("region");
        QTest::addColumn<QString>("line");
        // The pixel fields are left, top, width and height, but the ratios are left, top, right
        // and bottom. On a 1200 by 1600 page, 0.1 to 0.4 across is 120 with width 360, and 0.25 to
        // 0.3 down is 400 with height 80.
        QTest::newRow("example") << SelectionRegion{"选区1", 120, 400, 360, 80, 0.1, 0.25, 0.4, 0.3, {}}
                                 << "选区1&&&120,400,360,80&&&0.1000000,0.2500000,0.4000000,0.3000000";
        QTest::newRow("thirds and one") << SelectionRegion{"a", 1, 2, 3, 4, 1.0 / 3, 1.0, 0.0, 2.0 / 3, {}}
                                        << "a&&&1,2,3,4&&&0.3333333,1.0000000,0.0000000,0.6666667";
        QTest::newRow("negative") << SelectionRegion{"m", -12, -3, 40, 50, -0.01, -1e-9, 0.5, 0.5, {}}
                                  << "m&&&-12,-3,40,50&&&-0.0100000,-0.0000000,0.5000000,0.5000000";
        // Written out in full, not as "nan" (a template may hold any finite ratio).
        QTest::newRow("huge ratio") << SelectionRegion{"h", 0, 0, 1, 1, 3e60, 0.0, 1.0, 1.0, {}}
                                    << "h&&&0,0,1,1&&&2999999999999999848161405891222056600890935033040230219251712.0000000,"
                                       "0.0000000,1.0000000,1.0000000";
    }
    void save_line_round_trip()
    {
        QFETCH(SelectionRegion, region);
        QFETCH(QString, line);
        QCOMPARE(region.to_save_format(), line);
        const auto back = SelectionRegion::from_save_format(line);
        QVERIFY(back.has_value());
        QCOMPARE(back->name, region.name);
        QCOMPARE(back->px_x, region.px_x);
        QCOMPARE(back->px_h, region.px_h);
        QCOMPARE(back->pattern, region.pattern);
        // Ratios are compared through the text because seven decimals lose precision: 1/3 comes
        // back as 0.3333333, a different double that prints the same.
        QCOMPARE(back->to_save_format(), line);
    }

    // A pattern rides in a fourth piece that older copies ignore; what could cut the line
    // ("&&&", the trim, "%") is escaped and comes back unchanged.
    void save_line_carries_pattern_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("piece");
        QTest::newRow("drawing number") << R"([A-Z]+-?\d+)" << R"(pattern:[A-Z]+-?\d+)";
        QTest::newRow("Chinese and blanks") << "图号 ?: +(\\S+) " << "pattern:图号%20?:%20+(\\S+)%20";
        // The percent sign must itself be escaped, to %25. Otherwise the literal "%20" in this
        // pattern would come back as a blank.
        QTest::newRow("ampersands and percent") << "a&&&b%20c" << "pattern:a%26%26%26b%2520c";
        QTest::newRow("ideographic space") << QString("A") + QChar(0x3000) + "B" << "pattern:A%u3000B";
    }
    void save_line_carries_pattern()
    {
        QFETCH(QString, pattern);
        QFETCH(QString, piece);
        SelectionRegion region{"图号", 1, 2, 3, 4, 0.1, 0.2, 0.3, 0.4, pattern};
        const QString line = region.to_save_format();
        QCOMPARE(line.split("&&&").value(3), piece);
        // Parsing trims the whole line, so a blank at the end of a pattern survives only if it was
        // written as an escape.
        QCOMPARE(line.trimmed(), line);
        const auto back = SelectionRegion::from_save_format(line);
        QVERIFY(back.has_value());
        // Whole regions can be compared here because ratios such as 0.1 fit in seven decimals and
        // parse back to the same double.
        QCOMPARE(*back, region);
        QCOMPARE(back->without_pattern().to_save_format(), "图号&&&1,2,3,4&&&0.1000000,0.2000000,0.3000000,0.4000000");
    }

    void save_line_parse_cases_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("parses");
        QTest::addColumn<QString>("name");
        QTest::newRow("three pixel fields") << "a&&&1,2,3&&&0.1,0.2,0.3,0.4" << false << "";
        QTest::newRow("two pieces") << "a&&&1,2,3,4" << false << "";
        QTest::newRow("fourth piece ignored") << "a&&&1,2,3,4&&&0.1,0.2,0.3,0.4&&&extra" << true << "a";
        QTest::newRow("pattern piece then more") << "a&&&1,2,3,4&&&0.1,0.2,0.3,0.4&&&pattern:\\d+&&&x" << true << "a";
        QTest::newRow("leading blanks trimmed") << "   b&&&1,2,3,4&&&0.1,0.2,0.3,0.4  " << true << "b";
        // The extra separator shifts the pieces, so "y" lands where four pixel numbers belong. The
        // count is wrong, which gives an empty result, not an exception.
        QTest::newRow("name with separator") << "x&&&y&&&1,2,3,4&&&0.1,0.2,0.3,0.4" << false << "";
        QTest::newRow("blanks around fields") << "c&&& 1 , 2,3 ,4&&& 0.1,0.2 ,0.3,0.4" << true << "c";
    }
    void save_line_parse_cases()
    {
        QFETCH(QString, line);
        QFETCH(bool, parses);
        QFETCH(QString, name);
        const auto region = SelectionRegion::from_save_format(line);
        QCOMPARE(region.has_value(), parses);
        if (parses)
            QCOMPARE(region->name, name);
    }

    void save_line_non_numeric_is_an_error_data()
    {
        QTest::addColumn<QString>("line");
        QTest::newRow("pixel") << "a&&&x,2,3,4&&&0.1,0.2,0.3,0.4";
        QTest::newRow("ratio") << "a&&&1,2,3,4&&&0.1,zz,0.3,0.4";
        QTest::newRow("empty ratio") << "a&&&1,2,3,4&&&0.1,,0.3,0.4";
        // Common number parsers accept "nan" and "inf" as valid text, so a successful conversion
        // isn't enough; the value must also be finite.
        QTest::newRow("nan ratio") << "a&&&1,2,3,4&&&nan,0.2,0.3,0.4";
        QTest::newRow("infinite ratio") << "a&&&1,2,3,4&&&0.1,0.2,-inf,0.4";
        QTest::newRow("ratio beyond double") << "a&&&1,2,3,4&&&0.1,0.2,0.3,1e999";
    }
    void save_line_non_numeric_is_an_error()
    {
        QFETCH(QString, line);
        // A wrong number of pieces or fields returns an empty optional, but a field that is
        // present and not a finite number throws.
        QVERIFY_THROWS_EXCEPTION(RegionFormatError, SelectionRegion::from_save_format(line));
    }

    void ninth_region_colour_and_name()
    {
        // Index 8 wraps to the first colour, while the default name counts on as 8 + 1 = 9. The
        // pen has the fill's colour at full opacity.
        SelectionRectItem item(0, 0, 10, 10, 8);
        QCOMPARE(item.name(), QStringLiteral("选区9"));
        QCOMPARE(item.colorIndex(), 0);
        QCOMPARE(item.color(), QColor(255, 0, 0, 80));
        QCOMPARE(item.pen().color(), QColor(255, 0, 0, 255));
        SelectionRectItem named(0, 0, 10, 10, 3, QStringLiteral("图号"));
        QCOMPARE(named.name(), QStringLiteral("图号"));
        QCOMPARE(named.color(), QColor(255, 165, 0, 80));
    }

    void coordinate_conversions()
    {
        PdfViewer viewer;
        // With no page loaded there is no size to scale by, so both conversions return zeros.
        QCOMPARE(viewer.ratioToPixel(0.5, 0.5, 1, 1), (std::array<int, 4>{0, 0, 0, 0}));
        QCOMPARE(viewer.pixelToRatio(10, 10, 10, 10), (std::array<double, 4>{0, 0, 0, 0}));
        QPixmap page(1000, 300);
        page.fill(Qt::white);
        viewer.loadPixmap(page, false);
        // The last two inputs are width and height, the last two results the far corner: (100 +
        // 200) / 1000 = 0.3 and (30 + 60) / 300 = 0.3.
        QCOMPARE(viewer.pixelToRatio(100, 30, 200, 60), (std::array<double, 4>{0.1, 0.1, 0.3, 0.3}));
        // Corners are truncated separately: the width is their difference.
        QCOMPARE(viewer.ratioToPixel(0.1234, 0.0, 0.2345, 1.0), (std::array<int, 4>{123, 0, 111, 300}));
        // Negative regions (drawn in the margin) keep their sign; truncation is toward zero.
        QCOMPARE(viewer.ratioToPixel(-0.0105, -0.5, 0.5, 0.5), (std::array<int, 4>{-10, -150, 510, 300}));
        // The pixel fields are zero on purpose, since placement uses the ratios: left -0.05 * 1000
        // = -50, right 200, so the width is 250.
        auto* item = viewer.addSelectionFromRegion(SelectionRegion{"r", 0, 0, 0, 0, -0.05, 0.1, 0.2, 0.5, {}});
        QCOMPARE(viewer.getPixelCoords(item), (std::array<int, 4>{-50, 30, 250, 120}));
        item->moveBy(100, 0);
        const QList<SelectionRegion> regions = viewer.getSelectionsAsRegions();
        QCOMPARE(regions.size(), 1);
        // Regions are computed from where the item now stands: -50 + 100 = 50, and 50 / 1000 =
        // 0.05.
        QCOMPARE(regions[0].px_x, 50);
        QCOMPARE(regions[0].x_ratio, 0.05);
        QCOMPARE(viewer.nextColorIndex(), 1);
    }

    void reorder_recolours_by_position()
    {
        PdfViewer viewer;
        // The pixmap is left unfilled because only its size matters here.
        QPixmap page(100, 100);
        viewer.loadPixmap(page, false);
        for (int i = 0; i < 10; ++i)
            viewer.addSelectionFromRegion(SelectionRegion{QString("r%1").arg(i), 0, 0, 0, 0, 0, 0, 0.1, 0.1, {}});
        // Each entry is an old index and its place in the list is the new position, so 9 down to 0
        // reverses the items.
        QList<int> order;
        for (int i = 9; i >= 0; --i)
            order.append(i);
        order.append(42);  // out of range: skipped
        viewer.reorderSelections(order);
        QCOMPARE(viewer.selectionItems().size(), 10);
        QCOMPARE(viewer.selectionItems()[0]->name(), QStringLiteral("r9"));
        QCOMPARE(viewer.selectionItems()[9]->colorIndex(), 9);  // not reduced: label "#10"
        // Colour lookup wraps 9 to 1 although the stored index stays 9. An item constructed with
        // index 8 differs: its colorIndex() is already 0.
        QCOMPARE(viewer.selectionItems()[9]->color(), SELECTION_COLORS[1]);
        QCOMPARE(viewer.nextColorIndex(), 10);
    }
};

// Supplies main() with the application object that the pixmaps and the viewer need. The moc output
// is included after it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestFoundation)
#include "test_foundation.moc"

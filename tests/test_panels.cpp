// The window's panels on their own, over a bare workspace.
#include "naming/region_check.h"
#include "panels/file_list_panel.h"
#include "panels/page_panel.h"
#include "panels/region_panel.h"
#include "panels/template_bar.h"
#include "support/widget_lookup.h"
#include "workspace.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QtTest>

namespace {
QStringList rows_of(QListWidget* list)
{
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows.append(list->item(i)->text());
    return rows;
}

QListWidget* file_rows(const FileListPanel& panel)
{
    return widget_named<QListWidget>(&panel, QStringLiteral("PDF文件列表"));
}

SelectionRegion named_region(const QString& name, const QString& pattern = {})
{
    SelectionRegion r;
    r.name = name;
    r.x2_ratio = 1;
    r.y2_ratio = 1;
    r.pattern = pattern;
    return r;
}

// Capital letters, an optional dash, digits, then further groups of dash and digits: GS-01 or
// A1-2-3. The text has to equal that of a preset, because pattern_row_asks_for_usable_patterns
// picks it in the combo and expects a read-only field.
const QString kDrawingNumber = QStringLiteral(R"([A-Z]+-?\d+(?:-\d+)*)");
}  // namespace

class TestPanels : public QObject {
    Q_OBJECT
private slots:
    void file_list_follows_the_workspace()
    {
        Workspace ws;
        FileListPanel panel(&ws);
        QListWidget* list = file_rows(panel);
        QCOMPARE(panel.title(), QStringLiteral("PDF文件列表"));

        ws.appendFiles({"/d/a.pdf", "/d/b.pdf", "/d/c.pdf"});
        QCOMPARE(rows_of(list), (QStringList{"a.pdf", "b.pdf", "c.pdf"}));
        QCOMPARE(panel.title(), QStringLiteral("PDF文件列表 (3)"));

        // A rename changes its row only: the selection and the current row stay.
        list->setCurrentRow(2);
        // setCurrentRow has already selected row 2; adding row 0 gives the {0, 2} that has to
        // survive the rename.
        list->item(0)->setSelected(true);
        ws.renameFile("/d/b.pdf", "/d/B_1.pdf");
        QCOMPARE(rows_of(list), (QStringList{"a.pdf", "B_1.pdf", "c.pdf"}));
        QCOMPARE(list->currentRow(), 2);
        QCOMPARE(panel.selectedRows(), (QList<int>{0, 2}));

        ws.removeFiles({"/d/a.pdf"});
        QCOMPARE(rows_of(list), (QStringList{"B_1.pdf", "c.pdf"}));
        QCOMPARE(panel.title(), QStringLiteral("PDF文件列表 (2)"));

        ws.setFiles({});
        QCOMPARE(list->count(), 0);
        // An empty list drops the count from the title instead of showing (0).
        QCOMPARE(panel.title(), QStringLiteral("PDF文件列表"));
    }

    void file_list_requests()
    {
        Workspace ws;
        ws.appendFiles({"/d/a.pdf", "/d/b.pdf"});
        FileListPanel panel(&ws);
        panel.show();
        // The mouse click below needs item positions, which are settled only once the window is
        // laid out and shown.
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QListWidget* list = file_rows(panel);

        QSignalSpy activated(&panel, &FileListPanel::fileActivated);
        // visualItemRect is in viewport coordinates, so the click goes to the viewport and not to
        // the list itself.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.first().first().toString(), QStringLiteral("/d/b.pdf"));

        // Delete asks for the removal; other keys keep the list's own handling.
        QSignalSpy deleting(&panel, &FileListPanel::deleteSelectedRequested);
        // The click left row 1 current, so Up moves to row 0 and must not emit a deletion request.
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(deleting.size(), 0);
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(deleting.size(), 1);
        QCOMPARE(ws.files().size(), 2);  // the panel only asks

        // Pairs a button's label with the signal its click has to emit; another button of this
        // kind needs only a new entry.
        const struct {
            const char* button;
            void (FileListPanel::*request)();
        } buttons[] = {{"加文件", &FileListPanel::addFilesRequested}, {"加文件夹", &FileListPanel::addFolderRequested},
                       {"拆分", &FileListPanel::splitRequested},       {"合并", &FileListPanel::mergeRequested},
                       {"清空", &FileListPanel::clearRequested}};
        for (const auto& b : buttons) {
            QSignalSpy spy(&panel, b.request);
            button_named(&panel, QString::fromUtf8(b.button))->click();
            QVERIFY2(spy.size() == 1, b.button);
        }
    }

    void template_bar_shows_the_name_as_text()
    {
        TemplateBar bar;
        QVERIFY(bar.titleText().contains(QStringLiteral("(当前模板: 无)")));
        QVERIFY(!button_named(&bar, QStringLiteral("保存为模板"))->isEnabled());
        bar.showTemplateName(QStringLiteral("<b>A&B</b>"));
        // The title is treated as rich text, so the markup characters of the name have to arrive
        // escaped; otherwise the name would turn bold instead of showing its tags.
        QVERIFY(bar.titleText().contains(QStringLiteral("(当前模板: &lt;b&gt;A&amp;B&lt;/b&gt;)")));
        bar.setSaveEnabled(true);
        QVERIFY(button_named(&bar, QStringLiteral("保存为模板"))->isEnabled());
    }

    void pattern_test_line_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("shown");
        // The pattern may fit a part of the text: GS-01 is picked out and the words around it are
        // dropped.
        QTest::newRow("fits") << "图号 GS-01 第1页" << kDrawingNumber << "测试: GS-01（符合）";
        QTest::newRow("look-alike repaired") << "GS-OI" << kDrawingNumber << "测试: GS-01（已修正）";
        QTest::newRow("no match") << "说明" << kDrawingNumber << "测试: 说明（不符合）";
        QTest::newRow("two lines, no match") << "A\nB" << kDrawingNumber << "测试: A ⏎ B（不符合）";
        QTest::newRow("does not compile") << "GS-01" << "GS-(" << "";
        // This one compiles, but \d* also fits zero digits, so it would accept any text; it is
        // refused with its own message.
        QTest::newRow("matches nothing at all") << "GS-01" << "\\d*" << "模式会匹配空文字";
        QTest::newRow("no pattern") << "GS-01" << "" << "无模式: 读出的文字原样使用";
    }

    void pattern_test_line()
    {
        QFETCH(QString, text);
        QFETCH(QString, pattern);
        QFETCH(QString, shown);
        const QString line = patternTestText(text, pattern);
        // An empty expected text stands for a pattern that does not compile; only the start of the
        // message is compared and the rest is left open.
        if (shown.isEmpty())
            QVERIFY2(line.startsWith(QStringLiteral("模式无效")), qPrintable(line));
        else
            QCOMPARE(line, shown);
    }

    // The pattern row of the selected region: a preset fills the pattern, the free pattern is
    // typed, a pattern that cannot be used is shown with its problem and never asked for.
    void pattern_row_asks_for_usable_patterns()
    {
        RegionPanel panel;
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        auto* combo = widget_named<QComboBox>(&panel, QStringLiteral("选区模式"));
        auto* edit = widget_named<QLineEdit>(&panel, QStringLiteral("模式表达式"));
        auto* test = widget_named<QLabel>(&panel, QStringLiteral("模式测试"));
        QSignalSpy chosen(&panel, &RegionPanel::patternChosen);

        QList<SelectionRegion> regions{named_region("图号"), named_region("图名")};
        panel.showRegions(regions);
        panel.showRegionTexts({"GS-OI", "总图"});
        // Nothing selected: nothing to set.
        QVERIFY(!combo->isEnabled());
        panel.setCurrentRow(0);
        QVERIFY(combo->isEnabled());
        QCOMPARE(combo->currentText(), QStringLiteral("无"));
        QVERIFY(edit->isReadOnly());

        // Picking a preset fills the field, tests it against the region's text and asks once for
        // it to be stored. The test then plays the owner: it puts the pattern into regions and
        // calls showRegions again.
        combo->setCurrentIndex(patternComboIndex(kDrawingNumber));
        QCOMPARE(edit->text(), kDrawingNumber);
        QVERIFY(edit->isReadOnly());
        QCOMPARE(test->text(), QStringLiteral("测试: GS-01（已修正）"));
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen[0][0].toInt(), 0);
        QCOMPARE(chosen[0][1].toString(), kDrawingNumber);
        // The stored pattern comes back: the row shows it as it is.
        regions[0].pattern = kDrawingNumber;
        panel.showRegions(regions);
        QCOMPARE(combo->currentIndex(), patternComboIndex(kDrawingNumber));

        // The free pattern starts from the text shown and is typed.
        combo->setCurrentIndex(combo->count() - 1);
        QCOMPARE(combo->currentText(), QStringLiteral("自定义"));
        QVERIFY(!edit->isReadOnly());
        QCOMPARE(edit->text(), kDrawingNumber);
        QCOMPARE(chosen.size(), 1);  // the same pattern: nothing new to store
        edit->selectAll();
        // Typed key by key, so patterns such as GS and GS- come up on the way and may be asked
        // for; the open bracket makes the last one invalid.
        QTest::keyClicks(edit, "GS-(");
        QVERIFY2(test->text().startsWith(QStringLiteral("模式无效")), qPrintable(test->text()));
        // Goes through the whole record so far, so an unusable pattern sent at any keystroke is
        // caught, not just the last one.
        for (const QList<QVariant>& args : chosen)
            QVERIFY2(pattern_problem(args[1].toString()).isEmpty(), qPrintable(args[1].toString()));
        // A refresh of the list keeps the draft to be corrected.
        panel.showRegions(regions);
        // regions still holds the preset's pattern here, so the refresh brings a different text
        // from the one being typed, and the draft has to win.
        QCOMPARE(edit->text(), QStringLiteral("GS-("));
        QCOMPARE(combo->currentText(), QStringLiteral("自定义"));
        // Closing the bracket completes GS-(\d+), which can be used, so the request goes out
        // without any confirming step.
        QTest::keyClicks(edit, "\\d+)");
        QCOMPARE(chosen.last()[1].toString(), QStringLiteral("GS-(\\d+)"));
        QCOMPARE(test->text(), QStringLiteral("测试: GS-01（已修正）"));

        // Another region shows its own pattern and text; "无" asks for none.
        regions[0].pattern = QStringLiteral("GS-(\\d+)");
        // The dot stands for any one character, so this fits the two characters of the second
        // region's text.
        regions[1].pattern = QStringLiteral("总.");
        panel.showRegions(regions);
        panel.setCurrentRow(1);
        QCOMPARE(combo->currentText(), QStringLiteral("自定义"));
        QCOMPARE(edit->text(), QStringLiteral("总."));
        QCOMPARE(test->text(), QStringLiteral("测试: 总图（符合）"));
        combo->setCurrentIndex(0);
        QCOMPARE(chosen.last()[0].toInt(), 1);
        // Having no pattern is asked for as an empty string, now for row 1.
        QCOMPARE(chosen.last()[1].toString(), QString());
        QVERIFY(edit->text().isEmpty());
    }

    void page_panel_counts_pages_from_one()
    {
        PagePanel panel;
        QCOMPARE(panel.pageText(), QStringLiteral("第 1 / 1 页"));
        // showPage counts from zero: index 4 of 12 is shown as page 5.
        panel.showPage(4, 12);
        QCOMPARE(panel.pageText(), QStringLiteral("第 5 / 12 页"));
        QSignalSpy next(&panel, &PagePanel::nextPageRequested);
        button_named(&panel, QStringLiteral("下一页"))->click();
        QCOMPARE(next.size(), 1);
    }
};

QTEST_MAIN(TestPanels)
#include "test_panels.moc"

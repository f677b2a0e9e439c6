// The window's panels on their own, over a bare workspace.
#include "panels/file_list_panel.h"
#include "panels/page_panel.h"
#include "panels/template_bar.h"
#include "support/widget_lookup.h"
#include "workspace.h"

#include <QLabel>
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
        QCOMPARE(panel.title(), QStringLiteral("PDF文件列表"));
    }

    void file_list_requests()
    {
        Workspace ws;
        ws.appendFiles({"/d/a.pdf", "/d/b.pdf"});
        FileListPanel panel(&ws);
        panel.show();
        QVERIFY(QTest::qWaitForWindowExposed(&panel));
        QListWidget* list = file_rows(panel);

        QSignalSpy activated(&panel, &FileListPanel::fileActivated);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
        QCOMPARE(activated.size(), 1);
        QCOMPARE(activated.first().first().toString(), QStringLiteral("/d/b.pdf"));

        // Delete asks for the removal; other keys keep the list's own handling.
        QSignalSpy deleting(&panel, &FileListPanel::deleteSelectedRequested);
        QTest::keyClick(list, Qt::Key_Up);
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(deleting.size(), 0);
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(deleting.size(), 1);
        QCOMPARE(ws.files().size(), 2);  // the panel only asks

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
        QVERIFY(bar.titleText().contains(QStringLiteral("(当前模板: &lt;b&gt;A&amp;B&lt;/b&gt;)")));
        bar.setSaveEnabled(true);
        QVERIFY(button_named(&bar, QStringLiteral("保存为模板"))->isEnabled());
    }

    void page_panel_counts_pages_from_one()
    {
        PagePanel panel;
        QCOMPARE(panel.pageText(), QStringLiteral("第 1 / 1 页"));
        panel.showPage(4, 12);
        QCOMPARE(panel.pageText(), QStringLiteral("第 5 / 12 页"));
        QSignalSpy next(&panel, &PagePanel::nextPageRequested);
        button_named(&panel, QStringLiteral("下一页"))->click();
        QCOMPARE(next.size(), 1);
    }
};

QTEST_MAIN(TestPanels)
#include "test_panels.moc"

// The workspace's own rules for the regions of each page and the signals it sends,
// without a window.
#include "workspace.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

SelectionRegion region(const QString& name, double x)
{
    SelectionRegion r;
    r.name = name;
    r.x_ratio = x;
    r.y_ratio = 0.1;
    r.x2_ratio = x + 0.2;
    r.y2_ratio = 0.3;
    return r;
}

QList<int> pages_of(const QSignalSpy& spy)
{
    QList<int> pages;
    for (const QList<QVariant>& args : spy)
        pages.append(args.at(0).toInt());
    return pages;
}

}  // namespace

class TestWorkspace : public QObject {
    Q_OBJECT
private slots:
    // An edit is stored as given, an empty list included; leaving a page stores only a
    // non-empty list.
    void store_rules_data()
    {
        QTest::addColumn<bool>("leaving");
        QTest::addColumn<bool>("empty");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("size");
        QTest::newRow("edit keeps regions") << false << false << true << 1;
        QTest::newRow("edit removing the last region") << false << true << true << 0;
        QTest::newRow("leaving with regions") << true << false << true << 1;
        QTest::newRow("leaving an empty view") << true << true << true << 2;
    }
    void store_rules()
    {
        QFETCH(bool, leaving);
        QFETCH(bool, empty);
        QFETCH(bool, stored);
        QFETCH(int, size);
        Workspace ws;
        ws.setRegions(0, {region("a", 0.1), region("b", 0.5)});
        const QList<SelectionRegion> view = empty ? QList<SelectionRegion>{} : QList<SelectionRegion>{region("c", 0.2)};
        if (leaving)
            ws.keepRegions(0, view);
        else
            ws.setRegions(0, view);
        QCOMPARE(ws.hasRegions(0), stored);
        QCOMPARE(ws.regionsOf(0).size(), size);
        QCOMPARE(ws.hasAnyRegion(), size > 0);
    }

    void leaving_an_empty_page_stores_nothing()
    {
        Workspace ws;
        QSignalSpy changed(&ws, &Workspace::regionsChanged);
        ws.keepRegions(3, {});
        QVERIFY(!ws.hasRegions(3));
        QVERIFY(ws.regions().isEmpty());
        QCOMPARE(changed.count(), 0);
    }

    void regions_changed_names_the_page_and_only_real_changes()
    {
        Workspace ws;
        QSignalSpy changed(&ws, &Workspace::regionsChanged);
        ws.setRegions(2, {region("a", 0.1)});
        ws.setRegions(2, {region("a", 0.1)});  // same list: no signal
        ws.keepRegions(5, {region("b", 0.4)});
        ws.setRegions(2, {});
        ws.setRegions(2, {});  // stored empty already
        QCOMPARE(pages_of(changed), (QList<int>{2, 5, 2}));
        QCOMPARE(ws.regionsOf(5), QList<SelectionRegion>{region("b", 0.4)});
    }

    void whole_document_changes_reset()
    {
        Workspace ws;
        QSignalSpy changed(&ws, &Workspace::regionsChanged);
        QSignalSpy reset(&ws, &Workspace::regionsReset);
        ws.clearRegions();  // nothing stored: nothing to tell
        QCOMPARE(reset.count(), 0);

        ws.setRegions(7, {region("old", 0.6)});
        const QList<SelectionRegion> tpl{region("a", 0.1), region("b", 0.5)};
        ws.setRegionsOnAllPages(3, tpl);
        QCOMPARE(reset.count(), 1);
        QCOMPARE(ws.regions().keys(), (QList<int>{0, 1, 2}));
        for (int page = 0; page < 3; ++page)
            QCOMPARE(ws.regionsOf(page), tpl);
        QVERIFY(!ws.hasRegions(7));

        ws.clearRegions();
        QCOMPARE(reset.count(), 2);
        QVERIFY(ws.regions().isEmpty());
        QVERIFY(!ws.hasAnyRegion());
        QCOMPARE(changed.count(), 1);  // only the single-page edit above
    }

    // The template stays when the regions go: the next document opened starts from it.
    void template_outlives_region_changes()
    {
        Workspace ws;
        QSignalSpy changed(&ws, &Workspace::templateChanged);
        QVERIFY(!ws.currentTemplate());
        Template t;
        t.name = QStringLiteral("模板一");
        t.regions = {region("a", 0.1).to_save_format()};
        ws.setTemplate(t, {region("a", 0.1)});
        ws.clearRegions();
        ws.setRegionsOnAllPages(2, {region("b", 0.5)});
        QCOMPARE(changed.count(), 1);
        QVERIFY(ws.currentTemplate());
        QCOMPARE(ws.currentTemplate()->name, t.name);
        QCOMPARE(ws.currentTemplate()->regions, t.regions);
    }

    // Turns wrap to 0..270 both ways; only turned pages of the asked file count as pending.
    void pending_turns()
    {
        Workspace ws;
        QSignalSpy changed(&ws, &Workspace::rotationChanged);
        const PageKey a0(QStringLiteral("/d/a.pdf"), 0);
        const PageKey a2(QStringLiteral("/d/a.pdf"), 2);
        const PageKey b0(QStringLiteral("/d/b.pdf"), 0);
        QCOMPARE(ws.turnPage(a0, -90), 270);
        QCOMPARE(ws.turnPage(a0, 90), 0);
        QCOMPARE(ws.turnPage(a0, 90), 90);
        QCOMPARE(ws.turnPage(a2, 90), 90);
        QCOMPARE(ws.turnPage(a2, 90), 180);
        QCOMPARE(ws.turnPage(a2, 180), 0);  // stored as 0, so not pending
        ws.turnPage(b0, -90);
        ws.turnPage(b0, -90);
        ws.turnPage(b0, -90);
        ws.turnPage(b0, -90);
        ws.turnPage(b0, -90);
        QCOMPARE(ws.pendingRotation(b0), 270);
        QCOMPARE(ws.pendingRotationsOf(QStringLiteral("/d/a.pdf")), (QMap<int, int>{{0, 90}}));
        QCOMPARE(ws.pendingRotationsOf(QStringLiteral("/d/c.pdf")), (QMap<int, int>{}));
        QCOMPARE(changed.count(), 11);
        QCOMPARE(changed.last().at(0).value<PageKey>(), b0);
    }

    // The file's own rotation is noted once; a save replaces it and ends the pending turn,
    // an image save (turned pixels) ends the turn and keeps it.
    void original_and_saved_turns()
    {
        Workspace ws;
        const PageKey key(QStringLiteral("/d/a.pdf"), 1);
        ws.noteOriginalRotation(key, 90);
        ws.noteOriginalRotation(key, 0);  // a later showing keeps the first value
        QCOMPARE(ws.originalRotation(key), 90);
        QCOMPARE(ws.originalRotation(PageKey(QStringLiteral("/d/a.pdf"), 0)), 0);

        ws.turnPage(key, 90);
        QCOMPARE(ws.rotationInForce(key), 180);
        QSignalSpy changed(&ws, &Workspace::rotationChanged);
        ws.markRotationSaved(key, 180);
        QCOMPARE(ws.originalRotation(key), 180);
        QCOMPARE(ws.pendingRotation(key), 0);
        QCOMPARE(ws.rotationInForce(key), 180);
        QVERIFY(ws.pendingRotationsOf(key.first).isEmpty());
        QCOMPARE(changed.count(), 1);

        ws.turnPage(key, 270);
        QCOMPARE(ws.rotationInForce(key), 90);
        ws.dropPendingRotation(key);
        QCOMPARE(ws.pendingRotation(key), 0);
        QCOMPARE(ws.originalRotation(key), 180);
    }

    // Texts are found only under the same file, page, turn and regions in the same order.
    void text_cache_keys()
    {
        Workspace ws;
        const QStringList lines{region("a", 0.1).to_save_format(), region("b", 0.5).to_save_format()};
        const TextCacheKey key(QStringLiteral("/d/a.pdf"), 0, 0, lines);
        QVERIFY(!ws.cachedTexts(key));
        ws.cacheTexts(key, {QStringLiteral("图号"), QStringLiteral("名称")});
        QVERIFY(ws.cachedTexts(key));
        QCOMPARE(*ws.cachedTexts(key), (QStringList{QStringLiteral("图号"), QStringLiteral("名称")}));
        QVERIFY(!ws.cachedTexts(TextCacheKey(QStringLiteral("/d/a.pdf"), 1, 0, lines)));
        QVERIFY(!ws.cachedTexts(TextCacheKey(QStringLiteral("/d/b.pdf"), 0, 0, lines)));
        QVERIFY(!ws.cachedTexts(TextCacheKey(QStringLiteral("/d/a.pdf"), 0, 90, lines)));
        QVERIFY(!ws.cachedTexts(TextCacheKey(QStringLiteral("/d/a.pdf"), 0, 0, QStringList{lines[1], lines[0]})));
        // A turn keeps what was read at the other turns.
        ws.turnPage(PageKey(QStringLiteral("/d/a.pdf"), 0), 90);
        QVERIFY(ws.cachedTexts(key));
        ws.clearTextCache();
        QVERIFY(!ws.cachedTexts(key));
    }

    // A run, an undo or the failed-file series renames a file: its unsaved turns, its stored
    // turns and its read texts follow it (they stayed under the old path, and 保存 then did
    // nothing); other files keep theirs.
    void renamed_file_keeps_turns_and_texts_data()
    {
        QTest::addColumn<bool>("open");
        QTest::newRow("the open file") << true;
        QTest::newRow("another listed file") << false;
    }
    void renamed_file_keeps_turns_and_texts()
    {
        QFETCH(bool, open);
        Workspace ws;
        const QString a = QStringLiteral("/d/a.pdf"), b = QStringLiteral("/d/GS-01.pdf"), c = QStringLiteral("/d/c.pdf");
        ws.setFiles({a, c});
        if (open)
            ws.openPdf(a, 2);
        ws.noteOriginalRotation(PageKey(a, 1), 90);
        ws.turnPage(PageKey(a, 1), 90);
        ws.turnPage(PageKey(c, 0), 270);
        const TextCacheKey key(a, 0, 0, QStringList{region("r", 0.1).to_save_format()});
        ws.cacheTexts(key, {QStringLiteral("GS-01")});

        ws.renameFile(a, b);
        QCOMPARE(ws.files(), (QStringList{b, c}));
        QCOMPARE(ws.pendingRotation(PageKey(b, 1)), 90);
        QCOMPARE(ws.pendingRotation(PageKey(a, 1)), 0);
        QCOMPARE(ws.originalRotation(PageKey(b, 1)), 90);
        QCOMPARE(ws.pendingRotationsOf(a), (QMap<int, int>{}));
        QCOMPARE(ws.pendingRotation(PageKey(c, 0)), 270);
        QVERIFY(!ws.cachedTexts(key));
        QVERIFY(ws.cachedTexts(TextCacheKey(b, 0, 0, std::get<3>(key))));
        if (open) {
            QCOMPARE(ws.documentPath(), b);
            QCOMPARE(ws.currentRotation(), 0);  // page 0 had no turn
        }
        // Renamed back (undo): everything returns to the old name.
        ws.renameFile(b, a);
        QCOMPARE(ws.pendingRotation(PageKey(a, 1)), 90);
        QVERIFY(ws.cachedTexts(key));
    }

    // A renamed failed file keeps its place and its reason under the new name.
    void failed_file_renamed_in_place()
    {
        Workspace ws;
        OrderedStringMap reasons;
        reasons.insert(QStringLiteral("/d/x.pdf"), QStringLiteral("识别为空"));
        reasons.insert(QStringLiteral("/d/y.pdf"), QStringLiteral("文件名过长"));
        ws.setFailures(reasons.keys(), reasons);
        ws.renameFailedFile(QStringLiteral("/d/x.pdf"), QStringLiteral("/d/File_001.pdf"));
        QCOMPARE(ws.failedFiles(), (QStringList{QStringLiteral("/d/File_001.pdf"), QStringLiteral("/d/y.pdf")}));
        QCOMPARE(ws.failureReasons().keys(), ws.failedFiles());
        QCOMPARE(ws.failureReasons().value(QStringLiteral("/d/File_001.pdf")), QStringLiteral("识别为空"));
        ws.clearFailures();
        QVERIFY(ws.failedFiles().isEmpty());
        QVERIFY(ws.failureReasons().keys().isEmpty());
    }

    // A rename of a listed file keeps its row, and the open document follows it; a new
    // document drops the regions and texts of the old one.
    void files_and_open_document()
    {
        Workspace w;
        QSignalSpy files(&w, &Workspace::filesChanged);
        QSignalSpy renamed(&w, &Workspace::fileRenamed);
        QSignalSpy opened(&w, &Workspace::documentOpened);
        w.setFiles({"/d/b10.pdf", "/d/b2.pdf", "/d/a.pdf"});
        w.sortFiles();
        QCOMPARE(w.files(), (QStringList{"/d/a.pdf", "/d/b2.pdf", "/d/b10.pdf"}));

        w.openPdf("/d/b2.pdf", 3);
        w.setRegions(1, {region("A", 0.1)});
        w.setPreviewTexts({"X1"});
        w.setPage(1);
        w.renameFile("/d/b2.pdf", "/d/X1.pdf");
        QCOMPARE(w.files(), (QStringList{"/d/a.pdf", "/d/X1.pdf", "/d/b10.pdf"}));
        QCOMPARE(w.documentPath(), QStringLiteral("/d/X1.pdf"));
        QCOMPARE(w.page(), 1);
        QCOMPARE(w.regionsOf(1).size(), 1);
        QCOMPARE(renamed.size(), 1);
        QCOMPARE(renamed.at(0).at(0).value<qsizetype>(), qsizetype(1));

        // Out of list order, and a path that is not listed.
        w.renameFile("/d/a.pdf", "/d/A1.pdf");
        w.renameFile("/d/none.pdf", "/d/N.pdf");
        QCOMPARE(w.files(), (QStringList{"/d/A1.pdf", "/d/X1.pdf", "/d/b10.pdf"}));
        QCOMPARE(renamed.size(), 2);
        QCOMPARE(renamed.at(1).at(0).value<qsizetype>(), qsizetype(0));
        w.renameFile("/d/A1.pdf", "/d/a.pdf");

        w.removeFiles({"/d/X1.pdf", "/d/none.pdf"});
        QCOMPARE(w.files(), (QStringList{"/d/a.pdf", "/d/b10.pdf"}));
        QCOMPARE(files.size(), 3);  // set, sort, remove: a rename has its own signal
        QCOMPARE(opened.size(), 2);  // open, rename of the open file

        w.openPdf("/d/a.pdf", 2);
        QCOMPARE(w.page(), 0);
        QVERIFY(!w.hasAnyRegion());
        QVERIFY(w.previewTexts().isEmpty());
        QVERIFY(!w.previewValid());

        QSignalSpy closed(&w, &Workspace::documentClosed);
        w.closeDocument();
        w.closeDocument();
        QCOMPARE(closed.size(), 1);
        QVERIFY(!w.hasDocument());
        QCOMPARE(w.pageCount(), 1);
    }

    void any_region_ignores_stored_removals()
    {
        Workspace ws;
        ws.setRegions(0, {});
        ws.setRegions(1, {});
        QVERIFY(!ws.hasAnyRegion());
        ws.setRegions(4, {region("a", 0.1)});
        QVERIFY(ws.hasAnyRegion());
    }
};

QTEST_MAIN(TestWorkspace)
#include "test_workspace.moc"

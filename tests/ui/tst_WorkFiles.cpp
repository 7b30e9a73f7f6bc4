// No command waits for the working files: the steps live in memory, and the files catch up
// with the history after a pause, in the background, and when the window closes.
#include "BmpFile.h"
#include "Fixtures.h"
#include "PictureView.h"
#include "UiTest.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QTimer>

class TestWorkFiles : public QObject
{
    Q_OBJECT

private slots:
    // Twelve quick Ctrl+Z, then twelve Ctrl+Y: each picture in turn, the menu saying what is
    // left, and not one file written meanwhile.
    void TwelveQuickUndosAndRedos()
    {
        StarSession S;
        S.Form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&S.Form));
        std::vector<Bitmap24> After{S.Original};
        for (int Step = 0; Step < 12; ++Step) {
            const QPoint At(4 + 4 * Step, 6 + 3 * (Step % 12));
            Drag(S.Form.Image1, At, At + QPoint(Step % 2 * 6, 5));
            After.push_back(S.Shown());
        }
        for (int Step = 11; Step >= 0; --Step) {
            QTest::keyClick(&S.Form, Qt::Key_Z, Qt::ControlModifier);
            QVERIFY2(S.Shown() == After[std::size_t(Step)], qPrintable(QString::number(Step)));
        }
        QVERIFY(!S.Form.UndoItem->isEnabled());
        QCOMPARE(S.Form.RedoItem->text(), QStringLiteral("&Rétablir : Clic"));
        for (int Step = 1; Step <= 12; ++Step) {
            QTest::keyClick(&S.Form, Qt::Key_Y, Qt::ControlModifier);
            QVERIFY2(S.Shown() == After[std::size_t(Step)], qPrintable(QString::number(Step)));
        }
        QVERIFY(!S.Form.RedoItem->isEnabled());
        QCOMPARE(QDir(S.Dir.File(".")).entryList(QDir::Files), QStringList{"stars.bmp"});
    }

    // A pause writes the files in the background, once for a state of the history; the next
    // state's pause writes them again.
    void PauseBringsTheFilesUpToDate()
    {
        StarSession S;
        const QString Undo = S.Form.Session().UndoFile();
        const QString Redo = S.Form.Session().RedoFile();
        S.Form.WorkFilesPause->setInterval(10);
        Drag(S.Form.Image1, {44, 27}, {44, 27});
        const Bitmap24 A1 = S.Shown();
        QTRY_VERIFY(QFileInfo::exists(Redo) && !S.Form.Session().WorkFilesBehind());
        COMPARE_PICTURES(ReadBack(Undo), S.Original);
        COMPARE_PICTURES(ReadBack(Redo), S.Original);

        QFile::remove(Undo);
        QFile::remove(Redo);
        S.Form.WorkFilesPause->start();
        QTest::qWait(100);
        QVERIFY2(!QFileInfo::exists(Undo), "a pause with nothing new writes nothing");

        QTest::mouseClick(S.Form.Button1, Qt::LeftButton);
        QTRY_VERIFY(QFileInfo::exists(Redo) && !S.Form.Session().WorkFilesBehind());
        COMPARE_PICTURES(ReadBack(Redo), A1);
        QVERIFY2(!QFileInfo::exists(Undo), "the undo file already held its picture");
    }

    // Closing writes the working files: whole on the disk, the steps gone.
    void ClosingWritesTheWorkingFiles()
    {
        StarSession S;
        Drag(S.Form.Image1, {44, 27}, {44, 27});
        const Bitmap24 BeforeLast = S.Shown();
        Drag(S.Form.Image1, {25, 15}, {25, 15});
        const auto Question = AnswerNextBox(QStringLiteral("Non"));
        S.Form.close();
        QVERIFY(Question->Shown);
        COMPARE_PICTURES(ReadBack(S.Dir.File("@.bmp")), BeforeLast);
        COMPARE_PICTURES(ReadBack(S.Dir.File("@r.bmp")), S.Original);
        QCOMPARE(QDir(S.Dir.File(".")).entryList(QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot),
                 (QStringList{"@.bmp", "@r.bmp", "stars.bmp"}));
    }
};

QUIVAN_UI_TEST_MAIN(TestWorkFiles)
#include "tst_WorkFiles.moc"

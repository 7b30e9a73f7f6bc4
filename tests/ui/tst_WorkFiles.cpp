// The undo file is written in the background; commands that come faster than the writes must
// still find the working files exactly as if each write had been waited for.
#include "BmpFile.h"
#include "Fixtures.h"
#include "PictureView.h"
#include "UiTest.h"

#include <QDir>
#include <QPushButton>
#include <QSlider>

class TestWorkFiles : public QObject
{
    Q_OBJECT

private slots:
    void CommandsFasterThanTheWrites()
    {
        Session S;
        ScriptedForm &Form = S.Form;
        const ScratchDir &Dir = S.Dir;
        const Bitmap24 Sky = StarField();
        S.Open({S.Bmp("sky.bmp", Sky)});
        const Extended Fraction = Extended(Form.TrackBar1->value()) / 100;
        const int Radius = Form.TrackBar2->value();

        // Three treatments back to back, with no event loop between them.
        const QPoint Clicks[] = {{44, 27}, {25, 15}, {57, 47}};
        std::vector<Bitmap24> After{Sky};
        for (const QPoint &At : Clicks) {
            Drag(Form.Image1, At, At);
            After.push_back(Released(After.back(), At, At, Radius, Fraction));
        }
        COMPARE_PICTURES(Form.Image1->Picture().Picture(), After[3]);

        // Undo at once: the file it reads is the one written before the last click.
        QTest::mouseClick(Form.Button1, Qt::LeftButton);
        COMPARE_PICTURES(Form.Image1->Picture().Picture(), After[2]);
        COMPARE_PICTURES(ReadBack(Form.Session().RedoFile()), After[3]);
        QTest::mouseClick(Form.Button5, Qt::LeftButton);
        COMPARE_PICTURES(Form.Image1->Picture().Picture(), After[3]);

        // A click, then Open before its undo file can be on the disk: Open's own files win.
        Drag(Form.Image1, {44, 27}, {44, 27});
        const auto Question = AnswerNextBox(QStringLiteral("Non"));
        Form.Answers << QStringList{Dir.File("sky.bmp")};
        Choose(Form.Ouvrir);
        QVERIFY(Question->Shown);
        Form.Session().Finish();
        COMPARE_PICTURES(ReadBack(Form.Session().UndoFile()), Sky);
        COMPARE_PICTURES(ReadBack(Form.Session().RedoFile()), Sky);
    }

    // Closing the window waits for the last undo file: it is whole on the disk.
    void ClosingWaitsForTheLastWrite()
    {
        StarSession S;
        Drag(S.Form.Image1, {44, 27}, {44, 27});
        const Bitmap24 BeforeLast = S.Shown();
        Drag(S.Form.Image1, {25, 15}, {25, 15});
        const auto Question = AnswerNextBox(QStringLiteral("Non"));
        S.Form.close();
        QVERIFY(Question->Shown);
        COMPARE_PICTURES(ReadBack(S.Dir.File("@.bmp")), BeforeLast);
        QCOMPARE(QDir(S.Dir.File(".")).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{"@.bmp", "@r.bmp", "stars.bmp"}));
    }
};

QUIVAN_UI_TEST_MAIN(TestWorkFiles)
#include "tst_WorkFiles.moc"

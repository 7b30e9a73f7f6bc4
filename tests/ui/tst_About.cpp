/*
 * Drives the about window as a user would, with clicks, keys, focus and the clipboard, and checks
 * its texts, its window flags, what closes it and where it reappears. Each test builds its own
 * TfrmAbout, so no position or visibility passes from one to the next. Two tests also need a
 * Session, because what they check depends on the main form: the target names offered there and
 * the command that opens this window. Texts are compared in French exactly, spaces included, so a
 * new wording or version must be changed here too.
 */
#include "UfrmAbout.h"
#include "UiTest.h"

#include "Fixtures.h"

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

class TestAbout : public QObject
{
    Q_OBJECT

private slots:
    void ShowsItsTexts()
    {
        TfrmAbout About;
        QCOMPARE(About.windowTitle(), QStringLiteral("À propos de Quivan"));
        QCOMPARE(About.size(), QSize(412, 348));
        QCOMPARE(About.Label1->text(), QStringLiteral(" Quivan V0.0.7d "));
        QCOMPARE(About.Label3->text(), QStringLiteral("du 08/03/2003"));
        QCOMPARE(About.Label5->text(), QStringLiteral("email :  "));
        QCOMPARE(About.Label2->text(), QStringLiteral("Site :  "));
        QCOMPARE(About.Button1->text(), QStringLiteral("Fermer"));
        QCOMPARE(About.Image1->pixmap().size(), QSize(97, 60));
        // split keeps empty parts, so the blank lines of the notice are among the 40 and are the 4
        // counted as equal to an empty QString.
        const QStringList Notice = About.Memo1->toPlainText().split(u'\n');
        QCOMPARE(Notice.size(), 40);
        QCOMPARE(Notice.count(QString()), 4);
        // Enter presses a dialog's default or auto-default button, so Button1 must be neither.
        QVERIFY(!About.Button1->autoDefault() && !About.Button1->isDefault());
    }

    // Every target of the window is named in the notice as the window names it, and the
    // bright one is said to leave the star where it is.
    void NamesEachTargetAsTheWindowDoes()
    {
        Session S;
        TfrmAbout About;
        const QString Notice = About.Memo1->toPlainText();
        for (int Index = 0; Index < S.Form.TargetBox->count(); ++Index) {
            // Built with the guillemets, so a target's name found loose in a sentence of the
            // notice does not count.
            const QString Named = QString::fromUtf8("« %1 »").arg(S.Form.TargetBox->itemText(Index));
            QVERIFY2(Notice.contains(Named), qPrintable(Named));
        }
        QVERIFY(Notice.contains(QString::fromUtf8("l'étoile reste")));
        QVERIFY(!Notice.contains("brillants"));
    }

    void HasNoCloseBoxNorSystemMenu()
    {
        TfrmAbout About;
        const Qt::WindowFlags Flags = About.windowFlags();
        // CustomizeWindowHint turns off the platform's default title-bar hints; without it,
        // leaving out the close and system menu flags would not be enough.
        QVERIFY(Flags & Qt::CustomizeWindowHint);
        QVERIFY(!(Flags & Qt::WindowCloseButtonHint));
        QVERIFY(!(Flags & Qt::WindowSystemMenuHint));
        QVERIFY(!(Flags & Qt::WindowMinimizeButtonHint));
    }

    void ClosingClicks_data()
    {
        // Target is a key of the Parts table in ClosingClicks, except "background", which has no
        // widget of its own. A new row needs its entry there too.
        QTest::addColumn<QString>("Target");
        QTest::addColumn<bool>("Closes");
        QTest::newRow("Fermer") << "Button1" << true;
        QTest::newRow("free background") << "background" << true;
        QTest::newRow("version line") << "Label1" << true;
        QTest::newRow("date line") << "Label3" << true;
        QTest::newRow("rights line") << "Label4" << true;
        QTest::newRow("picture") << "Image1" << false;
        QTest::newRow("email caption") << "Label5" << false;
        QTest::newRow("site caption") << "Label2" << false;
        QTest::newRow("notice") << "Memo1" << false;
        QTest::newRow("email field") << "Edit2" << false;
        QTest::newRow("site field") << "Edit1" << false;
    }

    void ClosingClicks()
    {
        QFETCH(QString, Target);
        QFETCH(bool, Closes);
        TfrmAbout About;
        About.show();
        // Built anew for each row, since the pointers belong to that row's window. Memo1 gives its
        // viewport because a text edit receives its mouse events there, not on its frame.
        const QHash<QString, QWidget *> Parts = {
            {"Button1", About.Button1}, {"Label1", About.Label1}, {"Label3", About.Label3},
            {"Label4", About.Label4},   {"Image1", About.Image1}, {"Label5", About.Label5},
            {"Label2", About.Label2},   {"Memo1", About.Memo1->viewport()}, {"Edit2", About.Edit2},
            {"Edit1", About.Edit1}};
        // Parts has no "background", and value() would return a null widget, so this row clicks
        // the window itself at a point, (10, 130), meant to lie outside its children.
        if (Target == "background")
            QTest::mouseClick(&About, Qt::LeftButton, {}, QPoint(10, 130));
        else
            QTest::mouseClick(Parts.value(Target), Qt::LeftButton);
        QCOMPARE(About.isVisible(), !Closes);
    }

    // Escape closes it as "Fermer" does, also with the focus in the notice or a field.
    void EscapeClosesIt()
    {
        TfrmAbout About;
        // The list's type is spelled out because the three pointers have different classes. Each
        // pass shows the window again, as the Escape before it has hidden it.
        for (QWidget *Focus : std::initializer_list<QWidget *>{&About, About.Memo1, About.Edit1}) {
            About.show();
            Focus->setFocus();
            QTest::keyClick(Focus, Qt::Key_Escape);
            QVERIFY(!About.isVisible());
        }
    }

    void FieldsCopyButDoNotChange()
    {
        TfrmAbout About;
        About.show();
        const QString Address = About.Edit2->text();
        QTest::keyClicks(About.Edit2, "xyz");
        QTest::keyClick(About.Edit2, Qt::Key_Backspace);
        QCOMPARE(About.Edit2->text(), Address);
        // copy() takes only the selection, so without selectAll the clipboard would not receive
        // the address.
        About.Edit2->selectAll();
        About.Edit2->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), Address);
    }

    void CentredFirstThenWhereLeft()
    {
        TfrmAbout About;
        About.show();
        // The frame's size is known only once the window system has put the window up, so its
        // centre is measured after that.
        QVERIFY(QTest::qWaitForWindowExposed(&About));
        const QPoint ScreenCentre = About.screen()->availableGeometry().center();
        // QRect::center rounds to whole pixels: a width of 412 from 0 ends at 411 and has its
        // centre at 205. The tolerance of 2 allows one pixel on each axis.
        QVERIFY2((About.frameGeometry().center() - ScreenCentre).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("centre at %1,%2").arg(About.frameGeometry().center().x())
                                .arg(About.frameGeometry().center().y())));

        // Moved the way a title-bar drag moves it: by the window system.
        const QPoint Centred = About.pos();
        About.windowHandle()->setPosition(40, 30);
        // The window system may move the window later than the call, so the test waits for the
        // position to change.
        QTRY_VERIFY(About.pos() != Centred);
        // Read back rather than taken as (40, 30): setPosition places the window's contents, while
        // pos() counts from the frame.
        const QPoint Left = About.pos();
        About.Button1Click();
        About.show();
        QCOMPARE(About.pos(), Left);
        QCOMPARE(About.Label1->text(), QStringLiteral(" Quivan V0.0.7d "));
    }

    void AboutCommandShowsItModally()
    {
        Session S;
        TfrmAbout About;
        S.Form.frmAbout = &About;
        TFormMain &Form = S.Form;
        bool SeenModal = false;
        // Set before Choose, since SeenModal is checked as soon as that returns: by then the
        // callback must have met About as the modal window and closed it through Button1.
        WhenModal([&](QWidget *Window) {
            SeenModal = Window == &About;
            QTest::mouseClick(About.Button1, Qt::LeftButton);
        });
        Choose(Form.Apropos1);
        QVERIFY(SeenModal);
        QVERIFY(!About.isVisible());
    }
};

QUIVAN_UI_TEST_MAIN(TestAbout)
#include "tst_About.moc"

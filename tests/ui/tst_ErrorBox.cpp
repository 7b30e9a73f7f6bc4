/*
 * Provokes three kinds of error inside event handling and checks the message box each one brings
 * up, then checks the title and the full-stop rule by themselves. A row's Kind is turned into a
 * thrown exception by Fail, reached either from a button's slot wrapped in Guarded or from an
 * object whose event() lets the exception out. The watcher for the box is set before the event is
 * sent and read once the event has returned.
 */
#include "UiTest.h"

#include "Errors.h"

#include <QPushButton>
#include <new>
#include <stdexcept>

namespace {

void Fail(const QString &Kind)
{
    if (Kind == "QuivanError")
        throw CannotCreateFile("/photos/@.bmp");
    if (Kind == "bad_alloc")
        throw std::bad_alloc();
    // Every Kind but the two above ends here, so a misspelt row is noticed only by the text of its
    // box.
    throw std::runtime_error("Division par zéro");
}

// An object whose handler lets its error out, which the application object must stop.
class Unguarded : public QObject
{
public:
    QString Kind;

    bool event(QEvent *Event) override
    {
        // Only a User event throws; all others keep QObject's own handling.
        if (Event->type() != QEvent::User)
            return QObject::event(Event);
        Fail(Kind);
        return true;
    }
};

} // namespace

class TestErrorBox : public QObject
{
    Q_OBJECT

private slots:
    // The program's name, not the executable's (this one is "tst_ErrorBox").
    void ApplicationTitle()
    {
        // The leading :: is needed: inside this slot the plain name would find the slot itself.
        QCOMPARE(::ApplicationTitle(), QStringLiteral("Quivan"));
    }

    void FullStopRule_data()
    {
        QTest::addColumn<QString>("Message");
        QTest::addColumn<QString>("Shown");
        QTest::newRow("letter") << "Image bitmap incorrecte" << "Image bitmap incorrecte.";
        QTest::newRow("full stop") << "Fin." << "Fin.";
        // The full stop is 0x2E: a last character above it, such as '/' (0x2F), gets a stop, while
        // '!' (0x21) and ')' (0x29) do not.
        QTest::newRow("slash sorts above") << "/photos/" << "/photos/.";
        QTest::newRow("accented letter") << "créé" << "créé.";
        QTest::newRow("exclamation sorts below") << "Attention !" << "Attention !";
        QTest::newRow("closing bracket sorts below") << "Erreur (12)" << "Erreur (12)";
        // An empty text has no last character to judge and stays empty.
        QTest::newRow("empty") << "" << "";
    }

    void FullStopRule()
    {
        QFETCH(QString, Message);
        QFETCH(QString, Shown);
        QCOMPARE(WithFullStop(Message), Shown);
    }

    void ErrorInHandlerIsShownAndProgramGoesOn_data()
    {
        QTest::addColumn<QString>("Kind");
        QTest::addColumn<QString>("Text");
        QTest::newRow("the program's own error") << "QuivanError" << "Impossible de créer le fichier /photos/@.bmp.";
        QTest::newRow("memory exhausted") << "bad_alloc" << "Mémoire insuffisante.";
        // Thrown without a full stop and expected with one.
        QTest::newRow("any other error") << "runtime_error" << "Division par zéro.";
    }

    // The same box whether the handler was wrapped, as every handler of the window is, or let
    // its error out to the application object; and the program goes on.
    void ErrorInHandlerIsShownAndProgramGoesOn()
    {
        QFETCH(QString, Kind);
        QFETCH(QString, Text);
        int Clicks = 0;
        QPushButton Button;
        QObject::connect(&Button, &QPushButton::clicked, &Button, Guarded([&] {
                             // Counted before the throw, so the count shows that the handler ran
                             // although it never finishes.
                             ++Clicks;
                             Fail(Kind);
                         }));
        Button.show();
        Unguarded Object;
        Object.Kind = Kind;

        // The second round shows that the same button and object still work after an error. Only
        // the wrapped pass counts, so Clicks is 1, then 2.
        for (int Round = 1; Round <= 2; ++Round) {
            for (const bool Wrapped : {true, false}) {
                const auto Box = WatchNextBox();
                if (Wrapped) {
                    QTest::mouseClick(&Button, Qt::LeftButton);
                } else {
                    QEvent Event(QEvent::User);
                    // sendEvent delivers at once, through the application object, so the box has
                    // come and gone when the checks below start.
                    QCoreApplication::sendEvent(&Object, &Event);
                }
                QVERIFY(Box->Shown);
                QCOMPARE(Box->Text, Text);
                QCOMPARE(Box->Title, QStringLiteral("Quivan"));
                QCOMPARE(Box->Icon, QMessageBox::Critical);
                QCOMPARE(Box->Buttons, QStringList{"OK"});
            }
            QCOMPARE(Clicks, Round);
        }
    }
};

QUIVAN_UI_TEST_MAIN(TestErrorBox)
#include "tst_ErrorBox.moc"

#include "UiTest.h"

#include "Errors.h"

#include <QWidget>
#include <new>
#include <stdexcept>

namespace {

// A widget whose every press fails the way the test asks, as a handler of the program would.
class FailingWidget : public QWidget
{
public:
    QString Kind;
    int Presses = 0;

protected:
    void mousePressEvent(QMouseEvent *) override
    {
        ++Presses;
        if (Kind == "QuivanError")
            throw CannotCreateFile("/photos/@.bmp");
        if (Kind == "bad_alloc")
            throw std::bad_alloc();
        throw std::runtime_error("Division par zéro");
    }
};

} // namespace

class TestErrorBox : public QObject
{
    Q_OBJECT

private slots:
    void ApplicationTitle_data()
    {
        QTest::addColumn<QString>("Executable");
        QTest::addColumn<QString>("Title");
        QTest::newRow("plain name") << "/usr/bin/quivan" << "quivan";
        QTest::newRow("capitals after the first") << "C:/Prog/QUIVAN.EXE" << "Quivan";
        QTest::newRow("cut at the first dot") << "/opt/Quivan.v2.exe" << "Quivan";
        QTest::newRow("dot in a folder only") << "/opt/photos.2005/QuiVan" << "Quivan";
    }

    void ApplicationTitle()
    {
        QFETCH(QString, Executable);
        QFETCH(QString, Title);
        QCOMPARE(::ApplicationTitle(Executable), Title);
    }

    void FullStopRule_data()
    {
        QTest::addColumn<QString>("Message");
        QTest::addColumn<QString>("Shown");
        QTest::newRow("letter") << "Image bitmap incorrecte" << "Image bitmap incorrecte.";
        QTest::newRow("full stop") << "Fin." << "Fin.";
        QTest::newRow("slash sorts above") << "/photos/" << "/photos/.";
        QTest::newRow("accented letter") << "créé" << "créé.";
        QTest::newRow("exclamation sorts below") << "Attention !" << "Attention !";
        QTest::newRow("closing bracket sorts below") << "Erreur (12)" << "Erreur (12)";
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
        QTest::newRow("any other error") << "runtime_error" << "Division par zéro.";
    }

    void ErrorInHandlerIsShownAndProgramGoesOn()
    {
        QFETCH(QString, Kind);
        QFETCH(QString, Text);
        FailingWidget Widget;
        Widget.Kind = Kind;
        Widget.resize(50, 50);
        Widget.show();

        for (int Press = 1; Press <= 2; ++Press) {
            const auto Box = WatchNextBox();
            QTest::mouseClick(&Widget, Qt::LeftButton);
            QVERIFY(Box->Shown);
            QCOMPARE(Box->Text, Text);
            QCOMPARE(Box->Title, ::ApplicationTitle(QCoreApplication::applicationFilePath()));
            QCOMPARE(Box->Icon, QMessageBox::Critical);
            QCOMPARE(Box->Buttons, QStringList{"OK"});
            QCOMPARE(Widget.Presses, Press);
        }
    }
};

QUIVAN_UI_TEST_MAIN(TestErrorBox)
#include "tst_ErrorBox.moc"

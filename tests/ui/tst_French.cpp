/*
 * Reads the words that the standard file dialogs and a text field's context menu show, and checks
 * that they are French. ReadDialog leaves a callback for the next modal window, runs the command
 * that opens it, and returns the texts the callback copied before closing the window. The checks
 * therefore work on plain strings after the dialog has gone.
 */
#include "UfrmAbout.h"
#include "UiTest.h"

#include "Fixtures.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>

namespace {

QStringList Texts(const QList<QAbstractButton *> &Buttons)
{
    QStringList Result;
    // The '&' marks a shortcut letter and is dropped, so that "&Ouvrir" compares equal to
    // "Ouvrir".
    for (const QAbstractButton *Button : Buttons)
        Result << Button->text().remove(u'&');
    return Result;
}

struct DialogSeen
{
    QStringList Buttons;
    QStringList Labels;
    QStringList Headers;
};

// Opens a file dialog through the window's own command and reads it before cancelling.
DialogSeen ReadDialog(TFormMain &Form, QAction *Command, QPushButton *Button)
{
    DialogSeen Seen;
    // Set before the command runs, because the command does not return until its dialog is closed.
    // The callback fills Seen by reference, while this function is still waiting.
    WhenModal([&](QWidget *Window) {
        auto *Dialog = qobject_cast<QFileDialog *>(Window);
        if (Dialog) {
            // Needs the dialog drawn by Qt itself: a native one has none of these child widgets.
            Seen.Buttons = Texts(Dialog->findChild<QDialogButtonBox *>()->buttons());
            for (const QLabel *Label : Dialog->findChildren<QLabel *>())
                Seen.Labels << Label->text().remove(u'&');
            const QAbstractItemModel *Files = Dialog->findChild<QTreeView *>()->model();
            for (int Column = 0; Column < Files->columnCount(); ++Column)
                Seen.Headers << Files->headerData(Column, Qt::Horizontal).toString();
        }
        // Closed even when it is no file dialog; Seen then stays empty and the caller's checks
        // fail instead of the test hanging.
        Window->close();
    });
    // Button is used only when Command is null, so a caller passes one of the two.
    if (Command)
        Choose(Command);
    else
        QTest::mouseClick(Button, Qt::LeftButton);
    return Seen;
}

} // namespace

class TestFrench : public QObject
{
    Q_OBJECT

private slots:
    void OpenDialogSpeaksFrench()
    {
        ScratchDir Dir;
        TFormMain Form(Dir.File("."));
        Form.show();
        const DialogSeen Seen = ReadDialog(Form, Form.Ouvrir, nullptr);
        QVERIFY2(Seen.Buttons.contains("Ouvrir"), qPrintable(Seen.Buttons.join(", ")));
        QVERIFY(Seen.Buttons.contains("Annuler"));
        QVERIFY2(Seen.Labels.contains("Nom de fichier :"), qPrintable(Seen.Labels.join(", ")));
        QVERIFY(Seen.Labels.contains("Fichiers de type :"));
        // Compared as a whole list, so the order of the columns counts too.
        QCOMPARE(Seen.Headers, (QStringList{"Nom", "Taille", "Type", "Dernière modification"}));
    }

    void SaveDialogSpeaksFrench()
    {
        ScratchDir Dir;
        TFormMain Form(Dir.File("."));
        Form.show();
        const DialogSeen Seen = ReadDialog(Form, nullptr, Form.Button3);
        QVERIFY2(Seen.Buttons.contains("Enregistrer"), qPrintable(Seen.Buttons.join(", ")));
        QVERIFY(Seen.Buttons.contains("Annuler"));
    }

    void FieldMenuOffersCopy()
    {
        TfrmAbout About;
        // The caller owns the menu this call creates, hence the unique_ptr.
        std::unique_ptr<QMenu> Menu(About.Edit1->createStandardContextMenu());
        QStringList Entries;
        for (const QAction *Action : Menu->actions())
            Entries << Action->text().section(u'\t', 0, 0).remove(u'&');
        QVERIFY2(Entries.contains("Copier"), qPrintable(Entries.join(", ")));
        QVERIFY(Entries.contains("Tout sélectionner"));
    }
};

QUIVAN_UI_TEST_MAIN(TestFrench)
#include "tst_French.moc"

#pragma once

#include "TApplication.h"
#include "UfrmMain.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>
#include <QTest>
#include <functional>
#include <memory>

class QAction;

// Qt Test's main, with the program's own application object: its error box and its French.
#define QUIVAN_UI_TEST_MAIN(TestClass)                                                            \
    int main(int argc, char *argv[])                                                              \
    {                                                                                             \
        TApplication Application(argc, argv);                                                     \
        TestClass Test;                                                                           \
        return QTest::qExec(&Test, argc, argv);                                                   \
    }

// Runs Action on the next modal window once it is up; Action must close it.
void WhenModal(std::function<void(QWidget *Window)> Action);

// What a message box showed before the watcher pressed its one button.
struct BoxSeen
{
    bool Shown = false;
    QString Title;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QStringList Buttons;
};
std::shared_ptr<BoxSeen> WatchNextBox();

// A menu command chosen as the user does: from the event loop, so an error in it reaches the
// error box instead of the test.
void Choose(QAction *Command);

// The main window with its file dialogs answered by the test: each run of a dialog takes the
// next answer, an empty list standing for Cancel.
class ScriptedForm : public TFormMain
{
public:
    using TFormMain::TFormMain;

    QList<QStringList> Answers;
    int DialogsRun = 0;

protected:
    QStringList ExecuteDialog(QFileDialog &) override;
};

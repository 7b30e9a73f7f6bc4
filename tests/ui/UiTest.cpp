#include "UiTest.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QTimer>

namespace {

void PollForModal(std::function<void(QWidget *)> Action, int TriesLeft)
{
    QTimer::singleShot(10, [Action = std::move(Action), TriesLeft] {
        if (QWidget *Window = QApplication::activeModalWidget())
            Action(Window);
        else if (TriesLeft > 0)
            PollForModal(Action, TriesLeft - 1);
    });
}

} // namespace

void WhenModal(std::function<void(QWidget *Window)> Action)
{
    PollForModal(std::move(Action), 500);
}

std::shared_ptr<BoxSeen> WatchNextBox()
{
    auto Seen = std::make_shared<BoxSeen>();
    WhenModal([Seen](QWidget *Window) {
        auto *Box = qobject_cast<QMessageBox *>(Window);
        if (!Box) {
            Window->close();
            return;
        }
        Seen->Shown = true;
        Seen->Title = Box->windowTitle();
        Seen->Text = Box->text();
        Seen->Icon = Box->icon();
        for (QAbstractButton *Button : Box->buttons())
            Seen->Buttons << Button->text().remove(u'&');
        QTest::mouseClick(Box->buttons().constFirst(), Qt::LeftButton);
    });
    return Seen;
}

void Choose(QAction *Command)
{
    QMetaObject::invokeMethod(Command, &QAction::trigger, Qt::QueuedConnection);
    QCoreApplication::processEvents();
}

QStringList ScriptedForm::ExecuteDialog(QFileDialog &)
{
    ++DialogsRun;
    return Answers.isEmpty() ? QStringList() : Answers.takeFirst();
}

#include "TApplication.h"

#include "Errors.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>

TApplication::TApplication(int &Argc, char **Argv)
    : QApplication(Argc, Argv)
{
    // The shell matches the window to the installed menu entry, its name and its icon, by this.
    setDesktopFileName(QStringLiteral("org.quivan.Quivan"));
    // The installed star, for the task list and the window's own frame.
    setWindowIcon(QIcon::fromTheme(QStringLiteral("org.quivan.Quivan")));
    // Qt's own dialogs and buttons speak French whatever the user's locale; without the
    // translation file they stay in English, which is no reason to refuse to start.
    QLocale::setDefault(QLocale(QLocale::French, QLocale::France));
    if (FQtTexts.load(QStringLiteral("qtbase_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(&FQtTexts);
}

bool TApplication::notify(QObject *Receiver, QEvent *Event)
{
    bool Result = true;
    ReportErrors([&] { Result = QApplication::notify(Receiver, Event); });
    return Result;
}

void ReportErrors(const std::function<void()> &Work)
{
    try {
        Work();
    } catch (const std::exception &Error) {
        ShowErrorBox(FailureText(Error));
    }
}

QString ApplicationTitle()
{
    return QStringLiteral("Quivan");
}

QString WithFullStop(const QString &Message)
{
    if (!Message.isEmpty() && Message.back() > u'.')
        return Message + u'.';
    return Message;
}

void ShowErrorBox(const QString &Message)
{
    QMessageBox Box(QMessageBox::Critical, ApplicationTitle(),
                    WithFullStop(Message), QMessageBox::Ok);
    Box.exec();
}

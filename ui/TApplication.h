#pragma once

#include <QApplication>
#include <QTranslator>

// The application object, and the one place where an error raised in a handler is caught:
// Qt must never see an exception, so notify() reports it in the error box and lets the event
// loop go on in whatever state the handler left.
class TApplication : public QApplication
{
public:
    TApplication(int &Argc, char **Argv);

    bool notify(QObject *Receiver, QEvent *Event) override;

private:
    QTranslator FQtTexts;
};

// The executable's file name up to its first dot, every letter after the first in lower case.
QString ApplicationTitle(const QString &ExecutablePath);
// A full stop is added after a last character that sorts above it, as the error box shows it.
QString WithFullStop(const QString &Message);
void ShowErrorBox(const QString &Message);

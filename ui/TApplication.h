#pragma once

#include <QApplication>
#include <QTranslator>
#include <concepts>
#include <functional>

// The application object. Qt must never see an exception: notify() reports one that still
// gets out of a handler in the error box and lets the event loop go on.
class TApplication : public QApplication
{
public:
    TApplication(int &Argc, char **Argv);

    bool notify(QObject *Receiver, QEvent *Event) override;

private:
    QTranslator FQtTexts;
};

// The program's name, as the error box's caption gives it whatever the executable is called.
QString ApplicationTitle();
// A full stop is added after a last character that sorts above it, as the error box shows it.
QString WithFullStop(const QString &Message);
void ShowErrorBox(const QString &Message);

// Runs Work; an error it raises ends it and is shown in the error box, the program going on in
// whatever state Work left.
void ReportErrors(const std::function<void()> &Work);

// A handler of the program as Qt calls it: its errors stop at the error box before they can
// unwind through Qt's own code, which is not built to let them through (its guards and
// copies would be left behind).
template <typename Handler>
auto Guarded(Handler Run)
{
    // Callable only with what Run takes, so that a signal's extra arguments are left out.
    return [Run](auto... Arguments)
               requires std::invocable<const Handler &, decltype(Arguments)...>
    { ReportErrors([&] { Run(Arguments...); }); };
}

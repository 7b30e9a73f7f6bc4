#include "Declare.h"

#include <QMessageBox>

void ShowInfo(const QString &Text)
{
    // No parent: a box without one is centred on the screen, not on the window.
    QMessageBox Box(QMessageBox::Information, QStringLiteral("Information"), Text, QMessageBox::Ok);
    Box.exec();
}

QString ProgramVersion()
{
    return QStringLiteral("Quivan V" QUIVAN_VERSION "d");
}

QFont FormFont()
{
    QFont Font(QStringLiteral("MS Sans Serif"));
    Font.setStyleHint(QFont::SansSerif);
    Font.setPixelSize(11);
    return Font;
}

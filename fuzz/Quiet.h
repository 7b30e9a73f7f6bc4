#pragma once

#include <QtGlobal>

// The toolkit's warnings about broken files would fill the log and slow every run.
inline void SilenceToolkitWarnings()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
}

#include "FitsBytes.h"

#include "FileIO.h"

namespace {

// The file's first blocks up to the one that holds END; empty when END never comes.
QByteArray HeadUpToEnd(QFile &File)
{
    QByteArray Head;
    for (;;) {
        const QByteArray Block = File.read(FitsBlockSize);
        if (Block.isEmpty())
            return {};
        Head += Block;
        for (qint64 At = Head.size() - Block.size(); At + FitsCardSize <= Head.size(); At += FitsCardSize)
            if (IsEnd(Head.constData() + At))
                return Head;
    }
}

} // namespace

TOpenFits::TOpenFits(const QString &Path) : File(Path)
{
    OpenForReading(File);
    Head = HeadUpToEnd(File);
    Header = ScanHeader(Head);
}

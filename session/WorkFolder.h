#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

// The folder of this run's working files, in the user's own state folder (never the
// program's, which a user may not write): $QUIVAN_WORKDIR when set, otherwise
// $XDG_STATE_HOME/quivan, or ~/.local/state/quivan. Created on first use, readable by its
// owner only. A second run of the same user finds it locked and takes a folder of its own
// beside it ("quivan-2", ...), so that two windows never write each other's files.
class TWorkFolder
{
public:
    TWorkFolder();
    explicit TWorkFolder(const QString &Wanted);
    TWorkFolder(const TWorkFolder &) = delete;
    TWorkFolder &operator=(const TWorkFolder &) = delete;

    QString Path() const { return FPath; }
    // Which run of the user's this folder is for: 1 for the first, 2 for "quivan-2", ...
    int Run() const { return FRun; }

    // Where the working files go when nothing is asked for.
    static QString DefaultPath();

private:
    QString FPath;
    int FRun = 1;
    std::unique_ptr<QLockFile> FLock;
};

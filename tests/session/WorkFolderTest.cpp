/*
 * Checks which folder a run gets, by holding two on one wanted path and then a later one, and how
 * the default path follows the environment, which is put back afterwards.
 */
#include "Fixtures.h"
#include "WorkFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

// The user's own folder, private; a second run takes one of its own until the first lets go.
TEST(WorkFolder, PrivateAndOneARun)
{
    ScratchDir Dir;
    const QString Wanted = Dir.File("state/quivan");
    // Kept outside the block, since both folders must be gone before Later asks for the same path.
    QString FirstPath;
    {
        const TWorkFolder First(Wanted);
        const TWorkFolder Second(Wanted);
        FirstPath = First.Path();
        EXPECT_EQ(First.Path(), QFileInfo(Wanted).absoluteFilePath());
        EXPECT_EQ(Second.Path(), QFileInfo(Wanted + "-2").absoluteFilePath());
        EXPECT_EQ(First.Run(), 1);
        EXPECT_EQ(Second.Run(), 2);
        // Masking leaves only group and other bits, so the owner's own may be anything.
        EXPECT_EQ(QFile::permissions(First.Path()) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup
                                                      | QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther),
                  QFile::Permissions());
    }
    const TWorkFolder Later(Wanted);
    EXPECT_EQ(Later.Path(), FirstPath);
}

TEST(WorkFolder, EnvironmentThenStateFolder)
{
    const QByteArray Saved = qgetenv("QUIVAN_WORKDIR");
    const QByteArray SavedState = qgetenv("XDG_STATE_HOME");
    qputenv("QUIVAN_WORKDIR", "/somewhere/else");
    EXPECT_EQ(TWorkFolder::DefaultPath(), "/somewhere/else");
    // QUIVAN_WORKDIR wins over the state folder, so it must go before XDG_STATE_HOME can show.
    qunsetenv("QUIVAN_WORKDIR");
    qputenv("XDG_STATE_HOME", "/state");
    EXPECT_EQ(TWorkFolder::DefaultPath(), "/state/quivan");
    // A relative XDG_STATE_HOME is passed over for .local/state under home.
    qputenv("XDG_STATE_HOME", "relative");
    EXPECT_EQ(TWorkFolder::DefaultPath(), QDir::home().filePath(".local/state/quivan"));
    qputenv("QUIVAN_WORKDIR", Saved);
    // A null array means the variable was unset, which an empty value would not restore.
    if (Saved.isNull())
        qunsetenv("QUIVAN_WORKDIR");
    qputenv("XDG_STATE_HOME", SavedState);
    if (SavedState.isNull())
        qunsetenv("XDG_STATE_HOME");
}

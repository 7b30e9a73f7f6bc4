#include "BmpFile.h"
#include "Errors.h"
#include "Fixtures.h"

#include <QDir>
#include <QFile>
#include <optional>
#include <gtest/gtest.h>

// Two by two: each row is 6 bytes of pixels and 2 of padding, the bottom row first.
TEST(BmpWriter, WritesThe24BitFormatByteForByte)
{
    const Bitmap24 Picture = MakePicture(2, 2, {0x010203, 0x040506, 0x0A0B0C, 0xFFFFFF});
    ScratchDir Dir;
    WriteBmpFile(Picture, Dir.File("small.bmp"));

    const unsigned char Expected[] = {
        'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,           // file header
        40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0,          // size, width, height, planes, bits
        0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,           // no compression, image size 16
        0, 0, 0, 0, 0, 0, 0, 0,                                    // colours used 0, important 0
        0x0C, 0x0B, 0x0A, 0xFF, 0xFF, 0xFF, 0, 0,                  // bottom row
        0x03, 0x02, 0x01, 0x06, 0x05, 0x04, 0, 0,                  // top row
    };
    EXPECT_EQ(ReadFile(Dir.File("small.bmp")), QByteArray(reinterpret_cast<const char *>(Expected), sizeof Expected));
}

TEST(BmpWriter, EveryWrittenFileLoadsBackWithItsColours)
{
    const int Sizes[][2] = {{1, 1}, {3, 2}, {4, 3}, {5, 7}, {17, 1}};
    for (const auto &Size : Sizes) {
        SCOPED_TRACE(testing::Message() << Size[0] << " x " << Size[1]);
        std::vector<unsigned> Colours;
        for (int I = 0; I < Size[0] * Size[1]; ++I)
            Colours.push_back(0x9E3779u * unsigned(I + 1) & 0xFFFFFF);
        const Bitmap24 Picture = MakePicture(Size[0], Size[1], Colours);
        LoadedFrame Loaded;
        LoadPicture(Loaded, Picture);
        EXPECT_EQ(FirstDifference(Picture, Loaded.Image.Picture()), "identical");
    }
}

// A name that is a folder, a missing folder, a disk that fills up half-way: the error names
// the file, and the file already there keeps its content.
TEST(BmpWriter, AFailedWriteNamesTheFileAndKeepsTheOldOne)
{
    ScratchDir Dir;
    QDir().mkdir(Dir.File("folder.bmp"));
    Dir.Write("old.bmp", "old content");
    struct Case { const char *Name; QString Target; bool CutShort; };
    const Case Cases[] = {
        {"a folder", Dir.File("folder.bmp"), false},
        {"folder missing", Dir.File("missing/x.bmp"), false},
        {"disk full half-way", Dir.File("old.bmp"), true},
    };
    for (const Case &C : Cases) {
        SCOPED_TRACE(C.Name);
        EXPECT_EQ(RefusalOf([&] {
                      std::optional<WritesCutShort> Cut;
                      if (C.CutShort)
                          Cut.emplace();
                      WriteBmpFile(SolidPicture(40, 40, 0x808080), C.Target);
                  }),
                  QStringLiteral("Impossible de créer le fichier ") + C.Target);
    }
    EXPECT_EQ(QDir(Dir.File("")).entryList(QDir::Files | QDir::Hidden), QStringList{"old.bmp"});
    EXPECT_EQ(ReadFile(Dir.File("old.bmp")), QByteArray("old content"));
}

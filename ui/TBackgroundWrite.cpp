#include "TBackgroundWrite.h"

#include "BmpFile.h"

TBackgroundWrite::~TBackgroundWrite()
{
    if (FWrite.valid())
        FWrite.wait();
}

void TBackgroundWrite::Start(Bitmap24 Snapshot, const QString &Path, std::function<void()> Written)
{
    FSnapshot = std::make_shared<const Bitmap24>(std::move(Snapshot));
    FWrite = std::async(std::launch::async, [Picture = FSnapshot, Path, Written = std::move(Written)] {
        // Told in every case, so that a failure reaches the user without waiting for a command.
        struct TTell
        {
            const std::function<void()> &Run;
            ~TTell() { Run(); }
        } Tell{Written};
        WriteBmpFile(*Picture, Path, TDurability::RenamedOnly);
    });
}

void TBackgroundWrite::Finish(const std::function<void(Bitmap24 &&Snapshot)> &Restore)
{
    if (!FWrite.valid())
        return;
    std::future<void> Write = std::move(FWrite);
    const std::shared_ptr<const Bitmap24> Snapshot = std::move(FSnapshot);
    try {
        Write.get();
    } catch (...) {
        Restore(Bitmap24(*Snapshot));
        throw;
    }
}

#include "TBackgroundWrite.h"

#include "WorkTwin.h"

namespace {

PictureHolder CopyOf(const PictureHolder &Image)
{
    PictureHolder Copy;
    Copy.Assign(Bitmap24(Image.Picture()), Image.Deep() ? std::make_unique<TDeepLayer>(*Image.Deep()) : nullptr);
    return Copy;
}

} // namespace

TBackgroundWrite::~TBackgroundWrite()
{
    if (FWrite.valid())
        FWrite.wait();
}

void TBackgroundWrite::Start(const PictureHolder &Image, const QString &Path, std::function<void()> Written)
{
    FSnapshot = std::make_shared<const PictureHolder>(CopyOf(Image));
    FWrite = std::async(std::launch::async, [Snapshot = FSnapshot, Path, Written = std::move(Written)] {
        // Told in every case, so that a failure reaches the user without waiting for a command.
        struct TTell
        {
            const std::function<void()> &Run;
            ~TTell() { Run(); }
        } Tell{Written};
        WriteWorkFile(*Snapshot, Path);
    });
}

void TBackgroundWrite::Finish(const std::function<void(const PictureHolder &Snapshot)> &Restore)
{
    if (!FWrite.valid())
        return;
    std::future<void> Write = std::move(FWrite);
    const std::shared_ptr<const PictureHolder> Snapshot = std::move(FSnapshot);
    try {
        Write.get();
    } catch (...) {
        Restore(*Snapshot);
        throw;
    }
}

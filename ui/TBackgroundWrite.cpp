#include "TBackgroundWrite.h"

#include "WorkTwin.h"

namespace {

void CopyInto(PictureHolder &Copy, const PictureHolder &Image)
{
    Copy.Edit() = Image.Picture();
    Copy.SetDeep(Image.Deep() ? std::make_unique<TDeepLayer>(*Image.Deep()) : nullptr);
}

} // namespace

TBackgroundWrite::~TBackgroundWrite()
{
    if (FWrite.valid())
        FWrite.wait();
}

void TBackgroundWrite::Start(const PictureHolder &Image, const QString &Path, std::function<void()> Written)
{
    // Reused only once the worker has let go of it.
    if (!FSpare || FSpare.use_count() > 1)
        FSpare = std::make_shared<PictureHolder>();
    CopyInto(*FSpare, Image);
    FSnapshot = FSpare;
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

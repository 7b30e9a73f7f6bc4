#include "TBackgroundWrite.h"

#include "WorkTwin.h"

#include <algorithm>
#include <cstring>

namespace {

// Target already holds Picture as it was, but for the rows in Changed.
void CopyRows(Bitmap24 &Target, const Bitmap24 &Picture, PictureHolder::TRows Changed)
{
    const int Top = std::max(Changed.Top, 0);
    const int Bottom = std::min(Changed.Bottom, Picture.Height() - 1);
    for (int Y = Top; Y <= Bottom; ++Y)
        std::memcpy(Target.Row(Y), Picture.Row(Y), Picture.BytesPerLine());
}

} // namespace

TBackgroundWrite::~TBackgroundWrite()
{
    if (FWrite.valid())
        FWrite.wait();
}

void TBackgroundWrite::Start(PictureHolder &Image, const QString &Path, std::function<void(int Ticket)> Written)
{
    const PictureHolder::TRows Changed = Image.TakeChangedRows();
    // Reused only once the worker has let go of it, and for a picture of the same size.
    const bool Reusable = FSpare && FSpare.use_count() == 1 && FSpare->Width() == Image.Width()
                          && FSpare->Height() == Image.Height();
    if (Reusable) {
        CopyRows(FSpare->Edit(), Image.Picture(), Changed);
    } else {
        FSpare = std::make_shared<PictureHolder>();
        FSpare->Edit() = Image.Picture();
    }
    FSpare->SetDeep(Image.CopyOfDeep());
    FSnapshot = FSpare;
    const int Ticket = ++FTicket;
    FWrite = std::async(std::launch::async, [Snapshot = FSnapshot, Path, Ticket, Written = std::move(Written)] {
        // Told in every case, so that a failure reaches the user without waiting for a command.
        struct TTell
        {
            const std::function<void(int)> &Run;
            int Ticket;
            ~TTell() { Run(Ticket); }
        } Tell{Written, Ticket};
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

#include "BackgroundWork.h"

#include <algorithm>
#include <chrono>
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

TBackgroundWork::~TBackgroundWork()
{
    if (FJob.valid())
        FJob.wait();
}

std::shared_ptr<const PictureHolder> TBackgroundWork::Snapshot(PictureHolder &Image)
{
    const PictureHolder::TRows Changed = Image.TakeChangedRows();
    // Reused only once no job holds it, and for a picture of the same size.
    const bool Reusable = FSpare && FSpare.use_count() == 1 && FSpare->Width() == Image.Width()
                          && FSpare->Height() == Image.Height();
    if (Reusable) {
        CopyRows(FSpare->Edit(), Image.Picture(), Changed);
    } else {
        FSpare = std::make_shared<PictureHolder>();
        FSpare->Edit() = Image.Picture();
    }
    FSpare->SetDeep(Image.CopyOfDeep());
    return FSpare;
}

void TBackgroundWork::Start(std::function<void()> Job)
{
    FJob = std::async(std::launch::async, [Job = std::move(Job), Ended = Ended] {
        // Told in every case, so that a failure reaches the user without waiting for a command.
        struct TTell
        {
            const std::function<void()> &Run;
            ~TTell()
            {
                if (Run)
                    Run();
            }
        } Tell{Ended};
        Job();
    });
}

bool TBackgroundWork::IsOver() const
{
    return FJob.valid() && FJob.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void TBackgroundWork::Finish()
{
    if (!FJob.valid())
        return;
    std::future<void> Job = std::move(FJob);
    Job.get();
}

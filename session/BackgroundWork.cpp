#include "BackgroundWork.h"

#include <chrono>

TBackgroundWork::~TBackgroundWork()
{
    if (FJob.valid())
        FJob.wait();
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

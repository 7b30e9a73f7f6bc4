#pragma once

#include <functional>
#include <future>
#include <memory>

// Work on the working files away from the event loop, one job at a time, so that no command
// waits for them. Whoever reads or replaces a working file first calls Finish, which waits for
// the job under way.
class TBackgroundWork
{
public:
    TBackgroundWork() = default;
    TBackgroundWork(const TBackgroundWork &) = delete;
    TBackgroundWork &operator=(const TBackgroundWork &) = delete;
    // A job under way is never cut off.
    ~TBackgroundWork();

    // Runs Job on a worker; Finish must have been called since the last Start. Ended(), if
    // set, is told from the worker once the job is over, whatever its outcome.
    void Start(std::function<void()> Job);
    bool IsRunning() const { return FJob.valid(); }
    // The job is over and waits only for Finish to take its outcome.
    bool IsOver() const;
    // Waits for the job under way, if any, and raises its error.
    void Finish();

    std::function<void()> Ended;

private:
    std::future<void> FJob;
};

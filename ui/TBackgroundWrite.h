#pragma once

#include "PictureHolder.h"

#include <QString>
#include <functional>
#include <future>
#include <memory>

// The undo file written away from the event loop, so that a treatment returns at once.
// Whoever reads or replaces a working file first calls Finish, which waits for the write under
// way: the files then hold what they always held, in the same order.
class TBackgroundWrite
{
public:
    TBackgroundWrite() = default;
    TBackgroundWrite(const TBackgroundWrite &) = delete;
    TBackgroundWrite &operator=(const TBackgroundWrite &) = delete;
    // A write still under way is never cut off.
    ~TBackgroundWrite();

    // Writes a copy of Image (with its full-depth twin) as the working file Path on a worker;
    // Written(Ticket) runs on that worker once it is over, to tell the window's thread. A write
    // under way must be finished first.
    void Start(PictureHolder &Image, const QString &Path, std::function<void(int Ticket)> Written);
    // Whether Ticket names the write still to be finished: news of an older one, already
    // finished by a command, must not make the window wait for the write after it.
    bool IsPending(int Ticket) const { return FWrite.valid() && Ticket == FTicket; }

    // Waits for the write under way, if any. One that failed hands its copy to Restore, the
    // picture as it was before the change it was to precede, then raises its error.
    void Finish(const std::function<void(const PictureHolder &Snapshot)> &Restore);

private:
    std::future<void> FWrite;
    int FTicket = 0;
    std::shared_ptr<const PictureHolder> FSnapshot;
    // The copy of the last write, once it is over: the next copy only brings over the rows
    // changed since, where a whole new copy of 24 MP costs a tenth of a second.
    std::shared_ptr<PictureHolder> FSpare;
};

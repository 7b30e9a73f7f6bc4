#pragma once

#include "Machine.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

// The most workers OnEveryCore runs, whatever the cores.
constexpr unsigned MostWorkers = 8;

// The workers OnEveryCore runs: one a core the process may use, MostWorkers at most. Read once
// and the same all through a run, so that what each worker needs can be made before they start.
inline unsigned WorkerCount()
{
    static const unsigned Workers = std::min(UsableCores(), MostWorkers);
    return Workers;
}

// Runs Work(First, Workers) on WorkerCount() workers, this thread one of them; each worker
// takes every Workers-th item from First, so that what each writes is its own and the result
// the same whatever the cores.
template <typename Job>
void OnEveryCore(const Job &Work)
{
    const unsigned Workers = WorkerCount();
    std::vector<std::thread> Threads;
    unsigned Started = 1;
    try {
        for (; Started < Workers; ++Started)
            Threads.emplace_back(Work, Started, Workers);
    } catch (const std::system_error &) {
    }
    Work(0u, Workers);
    // A worker no thread could be started for is this thread's to run: the cores only make
    // the work sooner, never other.
    for (unsigned W = Started; W < Workers; ++W)
        Work(W, Workers);
    for (std::thread &Thread : Threads)
        Thread.join();
}

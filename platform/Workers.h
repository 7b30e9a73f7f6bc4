#pragma once

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

// The most workers OnEveryCore runs, whatever the cores.
constexpr unsigned MostWorkers = 8;

// Runs Work(First, Workers) on as many workers as there are cores (MostWorkers at most), this
// thread one of them; each worker takes every Workers-th item from First, so that what each
// writes is its own and the result the same whatever the cores.
template <typename Job>
void OnEveryCore(const Job &Work)
{
    const unsigned Workers = std::clamp(std::thread::hardware_concurrency(), 1u, MostWorkers);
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

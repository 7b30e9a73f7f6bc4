#pragma once

#include <algorithm>
#include <thread>
#include <vector>

// Runs Work(First, Workers) on as many workers as there are cores (eight at most), this
// thread one of them; each worker takes every Workers-th item from First, so that what each
// writes is its own and the result the same whatever the cores.
template <typename Job>
void OnEveryCore(const Job &Work)
{
    const unsigned Workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::thread> Threads;
    for (unsigned W = 1; W < Workers; ++W)
        Threads.emplace_back(Work, W, Workers);
    Work(0u, Workers);
    for (std::thread &Thread : Threads)
        Thread.join();
}

#pragma once

#include <cstdint>

// The cores this process may run on now: those its affinity allows, no more than its control
// group's processor quota gives whole; at least one.
unsigned UsableCores();

// The memory this process may still take, in bytes: the least of what the system has available
// and what each control group above it leaves under its limit, the files it has read but may
// drop not counted as taken. 0 when nothing says.
std::int64_t UsableMemory();

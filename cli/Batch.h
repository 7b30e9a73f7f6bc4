#pragma once

#include "Arguments.h"

// Treats every input of Request on as many workers as it allows, carrying on past the ones
// that fail, and reports them and a count at the end. Returns the exit status: 0 when every
// output was written, 1 otherwise. Two inputs that would write the same output are a
// UsageError before anything runs.
int RunBatch(const BatchRequest &Request);

#pragma once

// The desktop tests await their tasks with the shared helpers: the doubles answer at once, so a task has
// finished when the call returns (finished).
#include "tests/support/task_support.h"

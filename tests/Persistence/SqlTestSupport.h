#pragma once

// The tests of this folder wait for tasks with tessaly::test::wait().
#include "tests/support/TaskWait.h"

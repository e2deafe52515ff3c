// Moved to the test-support library; kept so that includes of the old path
// still build until they name the new one.
#pragma once

#include "tests/support/peer_process.h"

#pragma once

// The two voice low-pass characters, each in its own header; this one keeps the includes that
// name it working.

#include "voice/EdgeBiquadFilter.h"
#include "voice/WarmLadderFilter.h"

// Millisecond tick counter and pseudo-random integers: the two small
// system services the SNMP message record needs.
#pragma once

#include <cstdint>

namespace platform {

// Milliseconds since an arbitrary start, wrapping modulo 2^32.
uint32_t TickCount32();

// A pseudo-random integer from 0 to Below - 1 (0 when Below is not positive).
int32_t RandomBelow(int32_t Below);

}  // namespace platform

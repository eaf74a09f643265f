// Puts whole patterns into a PatternStore through the program's own calls.
#pragma once

#include "pattern/PatternStore.h"

#include <cstdint>
#include <vector>

// Resizes the store to `bytes` and sets their bits, all under the store's lock,
// so a running step sees the old pattern or the whole new one.
void FillPattern(PatternStore &store, const std::vector<std::uint8_t> &bytes);

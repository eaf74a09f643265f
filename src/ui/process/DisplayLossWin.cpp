/*
 * Drops the callback without ever calling it; no state is kept.
 */
#include "ui/process/DisplayLoss.h"

DisplayLossWatch::DisplayLossWatch(std::function<void()>) {}

DisplayLossWatch::~DisplayLossWatch() = default;

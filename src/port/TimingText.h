// The timer thread's scheduling as the log and the timing display word it.
#pragma once

#include <string>

struct TimerFigures;

std::string PriorityText(const TimerFigures &figures);

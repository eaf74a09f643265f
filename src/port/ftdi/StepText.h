// The step period of a crystal-timed port as a person writes it: a number
// (a decimal point allowed) and a unit, "ns", "µs" (or "us"), "ms" or "s",
// with or without a space; a number alone is in ms, as for every other port.
// Anything from an opening bracket on is left out, so the whole text of a
// step ("10 µs (9.9998 µs)", FtdiWindowText, as the log and a screen reader
// give it) reads back as the step asked for. No Qt; UTF-8 text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// The step in ns; none for text of another form, a step that is not a whole
// number of ns, not positive, or longer than an hour.
std::optional<std::int64_t> ParseStepNs(const std::string &text);

// The numbers quenlowctl reads from its command line. Digits only: no blanks,
// no sign. A leading zero means nothing ("010" is ten), since a script that
// pads its numbers means them as decimal.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

// 0 to 255: decimal, hexadecimal after "0x" or binary after "0b" ("0X", "0B" too).
std::optional<std::uint8_t> ParseByte(std::string_view text);
// A decimal count of milliseconds that fits 32 bits; Quenlow judges its range.
std::optional<std::uint32_t> ParseMilliseconds(std::string_view text);
// Decimal seconds, with a fraction if wanted ("2.5"), 0 to maxSeconds,
// rounded to the nearest millisecond.
inline constexpr int maxSeconds = 1'000'000;
std::optional<std::chrono::milliseconds> ParseSeconds(std::string_view text);

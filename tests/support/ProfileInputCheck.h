// One check of the INI text rules on arbitrary bytes, shared by the seeded
// mutation test and the libFuzzer target: parse, look up, list and edit, and
// verify that what was written reads back and nothing else moved.
// Needs no test framework, so the fuzzer can build it alone.
#pragma once

#include <string>
#include <string_view>

// Empty when every rule held; otherwise what went wrong.
std::string CheckProfileInput(std::string_view bytes);

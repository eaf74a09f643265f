// The pattern file reader fed arbitrary bytes: it never crashes, a refusal
// leaves the target untouched and names what is wrong, and whatever it accepts
// writes back as text that reads to the same rows and period.
#include "pattern/PatternFile.h"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    PatternFileContent content;
    content.rows = {0x5A};
    content.periodMs = 77;
    std::string error;
    if (!ParsePatternFile(text, content, error)) {
        if (error.empty() || content.rows != std::vector<std::uint8_t>{0x5A} || content.periodMs != 77)
            std::abort();
        return 0;
    }
    if (content.rows.empty() || content.periodMs < MinStepPeriodMs || content.periodMs > MaxStepPeriodMs)
        std::abort();
    PatternFileContent again;
    if (!ParsePatternFile(WritePatternFile(content.rows, content.periodMs), again, error) ||
        again.rows != content.rows || again.periodMs != content.periodMs)
        std::abort();
    return 0;
}

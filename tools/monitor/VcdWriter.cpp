#include "monitor/VcdWriter.h"

#include <ctime>

namespace {
// Identifier characters of the lines D0..D7, then of the byte.
constexpr char LineIds[] = "!\"#$%&'(";
constexpr char ByteId = ')';
} // namespace

VcdWriter::VcdWriter(const std::string &path) : file(std::fopen(path.c_str(), "w"))
{
    if (!file)
        return;
    const std::time_t now = std::time(nullptr);
    char date[64];
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    std::fprintf(file, "$date %s $end\n$version quenlow-monitor $end\n$timescale 1ns $end\n", date);
    std::fprintf(file, "$scope module lpt $end\n");
    for (int bit = 7; bit >= 0; --bit)
        std::fprintf(file, "$var wire 1 %c D%d $end\n", LineIds[bit], bit);
    std::fprintf(file, "$var wire 8 %c data $end\n$upscope $end\n$enddefinitions $end\n", ByteId);
}

VcdWriter::~VcdWriter()
{
    if (file)
        std::fclose(file);
}

void VcdWriter::Change(std::int64_t nanoseconds, std::uint8_t value)
{
    if (!file || value == last)
        return;
    if (nanoseconds < lastTime)
        nanoseconds = lastTime;
    // Bytes read together share a stamp; one time line serves them all.
    if (nanoseconds != lastTime)
        std::fprintf(file, "#%lld\n", static_cast<long long>(nanoseconds));
    for (int bit = 7; bit >= 0; --bit) {
        const int level = (value >> bit) & 1;
        if (last < 0 || ((last >> bit) & 1) != level)
            std::fprintf(file, "%d%c\n", level, LineIds[bit]);
    }
    std::fputc('b', file);
    for (int bit = 7; bit >= 0; --bit)
        std::fputc('0' + ((value >> bit) & 1), file);
    std::fprintf(file, " %c\n", ByteId);
    last = value;
    lastTime = nanoseconds;
}

void VcdWriter::Finish(std::int64_t nanoseconds)
{
    if (!file)
        return;
    if (nanoseconds > lastTime)
        std::fprintf(file, "#%lld\n", static_cast<long long>(nanoseconds));
    std::fflush(file);
}

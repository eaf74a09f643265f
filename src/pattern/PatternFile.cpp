/*
 * Converts between pattern text and row bytes, in both directions. ParsePatternFile strips a byte
 * order mark, then cuts one line at a time off the front of its view: the first must carry the
 * magic and version, and later ones are tried as blank or comment, then period, then row. The
 * first fault ends the parse with a message, which AtLine prefixes with the line number where one
 * line is to blame. WritePatternFile builds its text in one presized buffer.
 */
#include "pattern/PatternFile.h"

#include "pattern/RowsCount.h"

#include <charconv>

namespace {

// The result is a view into the caller's text and must not outlive it.
std::string_view TrimBlanks(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A line as the error shows it: cut short, with anything that is not printable
// ASCII written as \xNN, so binary junk cannot garble the box.
std::string Quoted(std::string_view line)
{
    constexpr std::size_t shownBytes = 40;
    std::string shown = "\"";
    for (std::size_t i = 0; i < line.size() && i < shownBytes; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
        } else {
            constexpr char hex[] = "0123456789abcdef";
            shown += "\\x";
            shown += hex[c >> 4];
            shown += hex[c & 0xF];
        }
    }
    if (line.size() > shownBytes)
        shown += "...";
    return shown + "\"";
}

std::string AtLine(std::size_t number, const std::string &what)
{
    return "line " + std::to_string(number) + ": " + what;
}

// Leaves row alone unless the whole line fits, and reads the leftmost digit as bit 7: "10000001"
// gives 0x81.
bool ParseRow(std::string_view line, std::uint8_t &row)
{
    if (line.size() != 8)
        return false;
    unsigned value = 0;
    for (char c : line) {
        if (c != '0' && c != '1')
            return false;
        value = (value << 1) | static_cast<unsigned>(c - '0');
    }
    row = static_cast<std::uint8_t>(value);
    return true;
}

// "period N" or "period N ms", N decimal digits only, within the timer's range.
bool ParsePeriod(std::string_view line, std::int32_t &period)
{
    // IsPeriodLine has already matched the six letters, so substr cannot throw; "period" alone
    // leaves rest empty and is refused below.
    std::string_view rest = TrimBlanks(line.substr(6));
    if (rest.ends_with("ms"))
        rest = TrimBlanks(rest.substr(0, rest.size() - 2));
    // Keeps out a minus sign, which from_chars would accept, and blanks inside the number.
    if (rest.empty() || rest.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    // Too many digits for 64 bits set ec, so an overflowing number is refused instead of wrapping.
    if (ec != std::errc() || end != rest.data() + rest.size())
        return false;
    if (value < MinStepPeriodMs || value > MaxStepPeriodMs)
        return false;
    period = static_cast<std::int32_t>(value);
    return true;
}

bool IsPeriodLine(std::string_view line)
{
    // The word must end here: "periodic 5" is no period line and gets reported as a bad row.
    return line.starts_with("period") && (line.size() == 6 || line[6] == ' ' || line[6] == '\t');
}

} // namespace

bool ParsePatternFile(std::string_view text, PatternFileContent &out, std::string &error)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    if (text.empty()) {
        error = "the file is empty";
        return false;
    }

    PatternFileContent read;
    // A row line takes nine bytes with its line feed, the last perhaps eight: 17 bytes can hold
    // two rows, and 17 / 9 + 1 is 2. The vector never has to regrow.
    read.rows.reserve(text.size() / 9 + 1);
    bool havePeriod = false;
    std::size_t number = 0;
    while (!text.empty()) {
        ++number;
        const auto end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        // With no newline left, end + 1 would wrap to 0 and the text would never shrink, so the
        // last line is removed by its full size.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (raw.ends_with('\r'))
            raw.remove_suffix(1);
        if (raw.find('\0') != std::string_view::npos) {
            error = AtLine(number, "binary data, not a text file");
            return false;
        }
        const std::string_view line = TrimBlanks(raw);

        if (number == 1) {
            // Exactly the start that file managers recognise the type by (the
            // MIME magic): at the line's start, one space before the version.
            if (!raw.starts_with(std::string(PatternFileMagic) + ' ')) {
                error = AtLine(1, "not a Quenlow pattern file (it must begin with \"" + std::string(PatternFileMagic) +
                                      " " + std::to_string(PatternFileVersion) + "\")");
                return false;
            }
            const std::string_view version = TrimBlanks(raw.substr(PatternFileMagic.size() + 1));
            if (version != std::to_string(PatternFileVersion)) {
                error = AtLine(1, "version " + Quoted(version) + " is not one this program reads (it reads " +
                                      std::to_string(PatternFileVersion) + ")");
                return false;
            }
            continue;
        }
        // Skipped lines still count in number, so errors match the line numbers an editor shows.
        if (line.empty() || line.starts_with('#'))
            continue;
        if (IsPeriodLine(line)) {
            if (havePeriod) {
                error = AtLine(number, "a second period line");
                return false;
            }
            if (!ParsePeriod(line, read.periodMs)) {
                error = AtLine(number, Quoted(line) + " is not a period of " + std::to_string(MinStepPeriodMs) +
                                           " to " + std::to_string(MaxStepPeriodMs) + " ms");
                return false;
            }
            havePeriod = true;
            continue;
        }
        std::uint8_t row = 0;
        if (!ParseRow(line, row)) {
            error = AtLine(number, Quoted(line) + " is not eight 0/1 digits");
            return false;
        }
        if (read.rows.size() == static_cast<std::size_t>(MaxRowsCount)) {
            error = AtLine(number, "more than " + std::to_string(MaxRowsCount) + " rows");
            return false;
        }
        read.rows.push_back(row);
    }
    if (!havePeriod) {
        error = "no period line (such as \"period 500 ms\")";
        return false;
    }
    if (read.rows.empty()) {
        error = "no rows";
        return false;
    }
    out = std::move(read);
    return true;
}

// Checks nothing: empty rows or a period outside MinStepPeriodMs to MaxStepPeriodMs yield text
// that ParsePatternFile refuses.
std::string WritePatternFile(const std::vector<std::uint8_t> &rows, std::int32_t periodMs)
{
    std::string text = std::string(PatternFileMagic) + " " + std::to_string(PatternFileVersion) + "\nperiod " +
                       std::to_string(periodMs) + " ms\n";
    const std::size_t head = text.size();
    // Eight digits and a line feed per row. Sized once before the pointer is taken, as a later
    // resize could move the buffer and leave it dangling.
    text.resize(head + rows.size() * 9);
    char *at = text.data() + head;
    for (std::uint8_t row : rows) {
        for (int bit = 7; bit >= 0; --bit)
            *at++ = static_cast<char>('0' + ((row >> bit) & 1));
        *at++ = '\n';
    }
    return text;
}

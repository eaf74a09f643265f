/*
 * Finds and edits INI entries directly in the text, with no parsed copy: each operation scans
 * again with NextLine, and those on one section first get its span from LocateSection. Scans yield
 * offsets and views into the text, which hold only until it changes, so an editing method makes
 * one change and returns. Bytes outside that change stay as they were. Names match without regard
 * to ASCII case, and the first of several equal sections or keys is the one that counts.
 */
#include "platform/profile/ProfileText.h"

#include <cstring>
#include <unordered_set>

namespace {
constexpr std::string_view blanks = " \t\r\v\f";
constexpr std::string_view utf8Bom = "\xEF\xBB\xBF";

enum class Kind
{
    Other,
    Blank,
    Comment,
    Section,
    Key
};

// begin, length and endSize cover the text without gaps, so Next() is where the following line
// starts. name and value point into the scanned text and must not be used after it changes.
struct Line
{
    std::size_t begin = 0;   // first byte of the line
    std::size_t length = 0;  // bytes before the line end
    std::size_t endSize = 0; // 0 (last line, no end), 1 (LF) or 2 (CR LF)
    Kind kind = Kind::Other;
    std::string_view name;  // section or key name, trimmed
    std::string_view value; // key value, trimmed

    std::size_t Next() const { return begin + length + endSize; }
};

std::string_view Trim(std::string_view s)
{
    const auto first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(blanks) - first + 1);
}

// Folds ASCII letters only, whatever the locale; other bytes, such as those of accented letters in
// UTF-8, have to match exactly.
char FoldCase(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i]))
            return false;
    return true;
}

// Gives equal strings for just those names that SameName takes as equal, so a set can find
// duplicates.
std::string Folded(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        c = FoldCase(c);
    return out;
}

// Reads the line that starts at pos and moves pos past it; false at the end.
bool NextLine(std::string_view text, std::size_t &pos, Line &line)
{
    if (pos >= text.size())
        return false;
    line = Line{};
    line.begin = pos;
    const void *found = std::memchr(text.data() + pos, '\n', text.size() - pos);
    if (found) {
        // In "a=1\r\nb=2" the LF is at offset 4: length becomes 4, then 3 without the CR, endSize
        // is 2 and the next line starts at 5.
        const std::size_t nl = static_cast<std::size_t>(static_cast<const char *>(found) - text.data());
        line.length = nl - pos;
        line.endSize = 1;
        if (line.length > 0 && text[nl - 1] == '\r') {
            --line.length;
            line.endSize = 2;
        }
    } else {
        line.length = text.size() - pos;
    }
    pos = line.Next();

    std::string_view content = text.substr(line.begin, line.length);
    // With the byte order mark in front, a header on the first line would not start with "[" and
    // would be missed. begin and length still include the mark.
    if (line.begin == 0 && content.starts_with(utf8Bom))
        content.remove_prefix(utf8Bom.size());
    // The order of the tests decides unclear lines: ";[a]" is a comment, "[a] x=1" is the header
    // of "a" with the rest ignored, and "[a=1", which has no "]", is a key named "[a".
    const std::string_view t = Trim(content);
    if (t.empty())
        line.kind = Kind::Blank;
    else if (t.front() == ';')
        line.kind = Kind::Comment;
    else if (const auto close = t.find(']'); t.front() == '[' && close != std::string_view::npos) {
        line.kind = Kind::Section;
        line.name = Trim(t.substr(1, close - 1));
    } else if (const auto eq = t.find('='); eq != std::string_view::npos) {
        // Only the first "=" splits, so "path = a=b" gives the name "path" and the value "a=b".
        line.kind = Kind::Key;
        line.name = Trim(t.substr(0, eq));
        line.value = Trim(t.substr(eq + 1));
    }
    return true;
}

// Where a section stands in the text: only its first occurrence counts.
struct SectionSpan
{
    bool found = false;
    std::size_t headerBegin = 0;
    std::size_t end = 0; // start of the next section header, or the text's end
};

// The next header of any name ends the span, even one that repeats this section. For "a" in
// "[a]\nx=1\n[b]\n", headerBegin is 0 and end is 8. Callers have to test found before they use the
// offsets.
SectionSpan LocateSection(std::string_view text, std::string_view section)
{
    SectionSpan span;
    std::size_t pos = 0;
    Line line;
    while (NextLine(text, pos, line)) {
        if (line.kind != Kind::Section)
            continue;
        if (span.found) {
            span.end = line.begin;
            return span;
        }
        if (SameName(line.name, section)) {
            span.found = true;
            span.headerBegin = line.begin;
        }
    }
    span.end = text.size();
    return span;
}

// Visits the lines of a located section after its header.
template <typename Visit>
void ForEachSectionLine(std::string_view text, const SectionSpan &span, Visit visit)
{
    // The span keeps only where the header begins, so the header line is read once more to get
    // past it. A visitor returns false to stop early.
    std::size_t pos = span.headerBegin;
    Line line;
    NextLine(text, pos, line); // the header
    while (pos < span.end && NextLine(text, pos, line))
        if (!visit(line))
            return;
}

std::optional<Line> FindKeyLine(std::string_view text, const SectionSpan &span, std::string_view key)
{
    std::optional<Line> hit;
    ForEachSectionLine(text, span, [&](const Line &line) {
        if (line.kind == Kind::Key && SameName(line.name, key)) {
            hit = line;
            return false;
        }
        return true;
    });
    return hit;
}
} // namespace

ProfileText::ProfileText(std::string initial) : text(std::move(initial))
{
    const auto nl = text.find('\n');
    // New lines follow the first line end in the text; text without one gets CR LF. The test for 0
    // keeps the look at the byte before from going out of range.
    eol = (nl != std::string::npos && (nl == 0 || text[nl - 1] != '\r')) ? "\n" : "\r\n";
}

std::optional<std::string_view> ProfileText::Find(std::string_view section, std::string_view key) const
{
    const SectionSpan span = LocateSection(text, section);
    if (!span.found)
        return std::nullopt;
    const auto line = FindKeyLine(text, span, key);
    if (!line)
        return std::nullopt;
    // One pair of matching quotes around a value is taken off, as hand-edited
    // files often hold AlwaysOnTop="1".
    std::string_view value = line->value;
    // The size test keeps a lone quote from counting as both ends. Blanks inside the quotes
    // survive, because trimming took place outside them.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

std::vector<std::string_view> ProfileText::SectionNames() const
{
    std::vector<std::string_view> names;
    std::unordered_set<std::string> seen;
    std::size_t pos = 0;
    Line line;
    // "[Main]" and a later "[MAIN]" are listed once, as "Main": the set holds folded names, the
    // result the first spelling.
    while (NextLine(text, pos, line))
        if (line.kind == Kind::Section && seen.insert(Folded(line.name)).second)
            names.push_back(line.name);
    return names;
}

std::vector<std::string_view> ProfileText::KeyNames(std::string_view section) const
{
    std::vector<std::string_view> names;
    const SectionSpan span = LocateSection(text, section);
    if (!span.found)
        return names;
    std::unordered_set<std::string> seen;
    ForEachSectionLine(text, span, [&](const Line &line) {
        if (line.kind == Kind::Key && seen.insert(Folded(line.name)).second)
            names.push_back(line.name);
        return true;
    });
    return names;
}

void ProfileText::Set(std::string_view section, std::string_view key, std::string_view value)
{
    const SectionSpan span = LocateSection(text, section);
    if (!span.found) {
        std::string add;
        if (!text.empty()) {
            // Find the last line: it may lack its end, and a blank one already separates.
            std::size_t pos = 0;
            Line line, last;
            while (NextLine(text, pos, line))
                last = line;
            // Text "x=1" without a line end gets two of them, one to finish its line and one for
            // the blank line before the new header.
            if (last.endSize == 0)
                add += eol;
            if (last.kind != Kind::Blank)
                add += eol;
        }
        add.append("[").append(section).append("]").append(eol);
        add.append(key).append("=").append(value).append(eol);
        text += add;
        return;
    }

    if (const auto hit = FindKeyLine(text, span, key)) {
        // Keep the key as the file spells it; only the value changes.
        std::string replacement(hit->name);
        replacement.append("=").append(value);
        // "  Size = 5" set to 7 becomes "Size=7": the indent and the blanks around "=" go, while
        // the line end lies outside length and stays. The replacement is a string of its own
        // because hit->name points into the text being changed.
        text.replace(hit->begin, hit->length, replacement);
        return;
    }

    // After the section's last key (or other content) line, so that trailing
    // blank lines and comments that lead into the next section stay after it.
    std::size_t pos = span.headerBegin;
    // Starts at the header, so a section without keys gets its first one directly below it.
    Line after;
    NextLine(text, pos, after);
    ForEachSectionLine(text, span, [&](const Line &line) {
        if (line.kind == Kind::Key || line.kind == Kind::Other)
            after = line;
        return true;
    });
    std::string add;
    // Only the text's last line can lack its end; without this the new key would run on from it.
    if (after.endSize == 0)
        add += eol;
    add.append(key).append("=").append(value).append(eol);
    text.insert(after.Next(), add);
}

bool ProfileText::DeleteKey(std::string_view section, std::string_view key)
{
    const SectionSpan span = LocateSection(text, section);
    if (!span.found)
        return false;
    const auto hit = FindKeyLine(text, span, key);
    if (!hit)
        return false;
    // Taking the line end along keeps an empty line from staying behind.
    text.erase(hit->begin, hit->length + hit->endSize);
    return true;
}

bool ProfileText::DeleteSection(std::string_view section)
{
    const SectionSpan span = LocateSection(text, section);
    if (!span.found)
        return false;
    // When the header is the first line its begin includes the byte order mark, which belongs to
    // the whole file and has to stay.
    std::size_t begin = span.headerBegin;
    if (begin == 0 && std::string_view(text).starts_with(utf8Bom))
        begin = utf8Bom.size();
    // The span reaches to the next header, so comments and blank lines before that header are
    // removed too.
    text.erase(begin, span.end - begin);
    return true;
}

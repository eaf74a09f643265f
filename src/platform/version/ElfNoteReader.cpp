// Bounds discipline: every offset and size read from the image is a claim.
// Each range is checked with InImage() before it is read, and sums are formed
// only after a check shows they cannot overflow.
#include "platform/version/ElfNoteReader.h"

#include "platform/version/VersionNote.h"

#include <array>
#include <cstring>
#include <vector>

// The offset is tested first so that the subtraction cannot wrap. With 100 bytes, offset 90 and
// length 20 are refused because only 10 remain, and the refusal is counted in outOfRange. A read
// of length 0 at the very end succeeds without touching the data pointer, which may be null for an
// empty image.
bool MemoryByteSource::Read(std::uint64_t offset, std::size_t length, void *out) const
{
    if (offset > bytes.size() || length > bytes.size() - offset) {
        ++outOfRange;
        return false;
    }
    if (length > 0)
        std::memcpy(out, bytes.data() + offset, length);
    return true;
}

namespace {

constexpr std::uint32_t SHT_NULL = 0;
constexpr std::uint32_t SHT_NOTE = 7;
constexpr std::uint32_t SHT_NOBITS = 8;
constexpr std::uint32_t PT_NOTE = 4;
constexpr std::uint16_t PN_XNUM = 0xFFFF;

// Real tables and note areas are far smaller; anything above is taken as a
// lie rather than a reason to allocate.
constexpr std::uint64_t kMaxTableBytes = 16u << 20;
// A larger note area is passed over by ScanAreas and does not end the search.
constexpr std::uint64_t kMaxNoteAreaBytes = 1u << 20;

// Three 32-bit words (name size, descriptor size, type); the name follows them directly.
constexpr std::size_t kNoteHeaderBytes = 12;

struct Layout
{
    bool is64;
    bool bigEndian;
};

// A range of the image that holds notes. Offset and size have passed InImage before an Area is
// made; align is still the raw value from the file.
struct Area
{
    std::uint64_t offset;
    std::uint64_t size;
    std::uint64_t align;
};

class Decoder
{
public:
    explicit Decoder(bool bigEndian) : bigEndian(bigEndian) {}

    // Takes the most significant byte first, whichever end it lies at: the little-endian bytes 34
    // 12 are read as 12, then 34, giving 0x1234. It checks no bounds, so the caller must have
    // width bytes at p, and width may be at most 8.
    std::uint64_t Get(const std::uint8_t *p, unsigned width) const
    {
        std::uint64_t value = 0;
        for (unsigned i = 0; i < width; ++i) {
            const unsigned byte = bigEndian ? i : width - 1 - i;
            value = (value << 8) | p[byte];
        }
        return value;
    }
    std::uint32_t Get32(const std::uint8_t *p) const { return static_cast<std::uint32_t>(Get(p, 4)); }

private:
    bool bigEndian;
};

// Compares with what is left after the offset instead of adding the two, so a length near 2^64
// cannot wrap round and pass. An empty range at the very end is inside.
bool InImage(const ElfByteSource &image, std::uint64_t offset, std::uint64_t length)
{
    const std::uint64_t size = image.Size();
    return offset <= size && length <= size - offset;
}

// The check comes before the resize, so a false length cannot cause an allocation larger than the
// image.
bool ReadRange(const ElfByteSource &image, std::uint64_t offset, std::uint64_t length, std::vector<std::uint8_t> &out)
{
    if (!InImage(image, offset, length))
        return false;
    out.resize(static_cast<std::size_t>(length));
    return length == 0 || image.Read(offset, out.size(), out.data());
}

// Rounds by division, so align must not be 0: with 4, 17 becomes 20 and 16 stays 16.
std::uint64_t AlignUp(std::uint64_t value, std::uint64_t align)
{
    // value stays below 2^33 here, so the sum cannot overflow.
    return (value + align - 1) / align * align;
}

// Searches one note area; nothing when it holds no valid version note.
std::optional<VS_FIXEDFILEINFO> ScanNotes(const std::vector<std::uint8_t> &area, std::uint64_t align, const Decoder &d)
{
    // pos never passes the end of the area, because it only moves by a step smaller than what is
    // left; the subtraction in the loop's test therefore cannot wrap.
    std::uint64_t pos = 0;
    while (area.size() - pos >= kNoteHeaderBytes) {
        const std::uint8_t *note = area.data() + pos;
        const std::uint64_t nameSize = d.Get32(note);
        const std::uint64_t descSize = d.Get32(note + 4);
        const std::uint32_t type = d.Get32(note + 8);
        const std::uint64_t left = area.size() - pos;
        // Measured from the start of the note, padding included: a 5-byte name with alignment 4
        // gives 12 + 5 = 17, rounded up to 20.
        const std::uint64_t descOffset = AlignUp(kNoteHeaderBytes + nameSize, align);
        // Once a size overruns the area, the place of the next note is unknown too, so this area
        // is given up.
        if (descOffset > left || descSize > left - descOffset)
            return std::nullopt;

        // The name lies inside the area because descOffset, which is past its end, was checked
        // above. A descriptor longer than the structure is accepted and its extra bytes are
        // ignored.
        if (nameSize == sizeof(kVersionNoteName) && type == kVersionNoteType &&
            std::memcmp(note + kNoteHeaderBytes, kVersionNoteName, sizeof(kVersionNoteName)) == 0 &&
            descSize >= sizeof(VS_FIXEDFILEINFO)) {
            // Decoded word by word so that an image of the other byte order still gives values in
            // the host's order.
            DWORD words[sizeof(VS_FIXEDFILEINFO) / sizeof(DWORD)];
            for (std::size_t i = 0; i < std::size(words); ++i)
                words[i] = d.Get32(note + descOffset + 4 * i);
            VS_FIXEDFILEINFO info;
            static_assert(sizeof(words) == sizeof(info));
            std::memcpy(&info, words, sizeof(info));
            if (info.dwSignature == VS_FFI_SIGNATURE)
                return info;
        }

        // The last note may lack its final padding: a note ending at 70 with 70 bytes left rounds
        // up to 72, which ends the loop instead of moving pos past the area. The step is at least
        // the 12 header bytes, so the loop always advances.
        const std::uint64_t next = AlignUp(descOffset + descSize, align);
        if (next >= left)
            break;
        pos += next;
    }
    return std::nullopt;
}

// The first valid note in table order wins. An area too small or too large is skipped, while a
// failed read ends the whole search.
std::optional<VS_FIXEDFILEINFO> ScanAreas(const ElfByteSource &image, const std::vector<Area> &areas, const Decoder &d)
{
    std::vector<std::uint8_t> bytes;
    for (const Area &area : areas) {
        if (area.size < kNoteHeaderBytes || area.size > kMaxNoteAreaBytes)
            continue;
        if (!ReadRange(image, area.offset, area.size, bytes))
            return std::nullopt;
        // Anything but 8 is treated as 4, so an alignment of 0 from the file never reaches the
        // division in AlignUp.
        if (auto found = ScanNotes(bytes, area.align == 8 ? 8 : 4, d))
            return found;
    }
    return std::nullopt;
}

// Reads a table of count entries of entrySize bytes at offset.
bool ReadTable(const ElfByteSource &image, std::uint64_t offset, std::uint64_t count, std::uint64_t entrySize,
               std::vector<std::uint8_t> &table)
{
    // Divides the limit rather than multiplying the count, which could overflow. For 64-byte
    // entries, 16 MiB allows 262144 of them.
    if (count == 0 || count > kMaxTableBytes / entrySize)
        return false;
    return ReadRange(image, offset, count * entrySize, table);
}

// The ELF header fields needed to find the two tables, widened so that both classes share one
// form. The values are as read and still unchecked.
struct Header
{
    std::uint64_t phoff;
    std::uint64_t shoff;
    std::uint16_t phentsize;
    std::uint16_t phnum;
    std::uint16_t shentsize;
    std::uint16_t shnum;
};

// Nothing when the section table is missing; false in the flag when it lies.
std::optional<std::vector<Area>> NoteSections(const ElfByteSource &image, const Layout &layout, const Header &h,
                                              const Decoder &d, bool &valid)
{
    valid = true;
    if (h.shoff == 0)
        return std::nullopt;
    // From here on every early return reports a bad table; only reaching the end sets the flag
    // back to true.
    valid = false;
    const std::uint64_t entrySize = layout.is64 ? 64 : 40;
    if (h.shentsize != entrySize)
        return std::nullopt;

    std::uint64_t count = h.shnum;
    if (count == 0) {
        // Extended numbering: the real count sits in the first entry's size.
        std::vector<std::uint8_t> first;
        if (!ReadRange(image, h.shoff, entrySize, first))
            return std::nullopt;
        // A count of 0 here as well is refused by ReadTable.
        count = layout.is64 ? d.Get(first.data() + 32, 8) : d.Get32(first.data() + 20);
    }
    std::vector<std::uint8_t> table;
    if (!ReadTable(image, h.shoff, count, entrySize, table))
        return std::nullopt;

    std::vector<Area> areas;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t *s = table.data() + i * entrySize;
        const std::uint32_t type = d.Get32(s + 4);
        const std::uint64_t offset = layout.is64 ? d.Get(s + 24, 8) : d.Get32(s + 16);
        const std::uint64_t size = layout.is64 ? d.Get(s + 32, 8) : d.Get32(s + 20);
        const std::uint64_t align = layout.is64 ? d.Get(s + 48, 8) : d.Get32(s + 32);
        // Entry 0 describes no section, and its size may be the extended count. A NOBITS section
        // takes no room in the file, so its size need not fit the image.
        if (i == 0 || type == SHT_NULL || type == SHT_NOBITS)
            continue;
        // Applies to every remaining section, not just notes, so an image cut short is refused
        // even if its notes are intact.
        if (!InImage(image, offset, size))
            return std::nullopt;
        if (type == SHT_NOTE)
            areas.push_back({offset, size, align});
    }
    valid = true;
    return areas;
}

std::optional<std::vector<Area>> NoteSegments(const ElfByteSource &image, const Layout &layout, const Header &h,
                                              const Decoder &d)
{
    const std::uint64_t entrySize = layout.is64 ? 56 : 32;
    // PN_XNUM means that the real count is kept in the section table, and this function is reached
    // only when there is none.
    if (h.phoff == 0 || h.phnum == 0 || h.phnum == PN_XNUM || h.phentsize != entrySize)
        return std::nullopt;
    std::vector<std::uint8_t> table;
    if (!ReadTable(image, h.phoff, h.phnum, entrySize, table))
        return std::nullopt;

    std::vector<Area> areas;
    for (std::uint64_t i = 0; i < h.phnum; ++i) {
        const std::uint8_t *p = table.data() + i * entrySize;
        if (d.Get32(p) != PT_NOTE)
            continue;
        const std::uint64_t offset = layout.is64 ? d.Get(p + 8, 8) : d.Get32(p + 4);
        const std::uint64_t size = layout.is64 ? d.Get(p + 32, 8) : d.Get32(p + 16);
        const std::uint64_t align = layout.is64 ? d.Get(p + 48, 8) : d.Get32(p + 28);
        // Unlike NoteSections, only the note segments themselves are checked against the image.
        if (!InImage(image, offset, size))
            return std::nullopt;
        areas.push_back({offset, size, align});
    }
    return areas;
}

} // namespace

// Identifies the image, decodes its header, then searches the note sections, or the note segments
// when there is no section table.
std::optional<VS_FIXEDFILEINFO> FindVersionNote(const ElfByteSource &image)
{
    std::array<std::uint8_t, 16> ident{};
    // The first 16 bytes are read alone because they tell how long the rest of the header is and
    // in which byte order.
    if (!InImage(image, 0, 16) || !image.Read(0, 16, ident.data()))
        return std::nullopt;
    if (ident[0] != 0x7F || ident[1] != 'E' || ident[2] != 'L' || ident[3] != 'F')
        return std::nullopt;
    // Class 1 is 32-bit and 2 is 64-bit; data 1 is little-endian and 2 big-endian; the only ident
    // version is 1.
    if ((ident[4] != 1 && ident[4] != 2) || (ident[5] != 1 && ident[5] != 2) || ident[6] != 1)
        return std::nullopt;
    const Layout layout{ident[4] == 2, ident[5] == 2};
    const Decoder d(layout.bigEndian);

    const std::size_t headerSize = layout.is64 ? 64 : 52;
    std::array<std::uint8_t, 64> e{};
    if (!InImage(image, 0, headerSize) || !image.Read(0, headerSize, e.data()))
        return std::nullopt;
    Header h{};
    if (layout.is64)
        h = {d.Get(&e[32], 8),
             d.Get(&e[40], 8),
             std::uint16_t(d.Get(&e[54], 2)),
             std::uint16_t(d.Get(&e[56], 2)),
             std::uint16_t(d.Get(&e[58], 2)),
             std::uint16_t(d.Get(&e[60], 2))};
    else
        h = {d.Get32(&e[28]),
             d.Get32(&e[32]),
             std::uint16_t(d.Get(&e[42], 2)),
             std::uint16_t(d.Get(&e[44], 2)),
             std::uint16_t(d.Get(&e[46], 2)),
             std::uint16_t(d.Get(&e[48], 2))};

    bool sectionsValid = true;
    // A sound section table is final: even an empty list of note sections is a value, so the
    // segments are not tried after it.
    if (auto sections = NoteSections(image, layout, h, d, sectionsValid))
        return ScanAreas(image, *sections, d);
    // A damaged section table ends the search rather than falling back to the segments.
    if (!sectionsValid)
        return std::nullopt;
    if (auto segments = NoteSegments(image, layout, h, d))
        return ScanAreas(image, *segments, d);
    return std::nullopt;
}

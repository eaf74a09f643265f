/*
 * Builds an ELF image in one growing byte vector and notes where its interesting fields ended up.
 * Header and optional program header get their space first, with zeros where values are still
 * unknown; notes, the section name table and the aligned section table are appended behind them.
 * Offsets and counts are patched in once the data they describe has been placed. Multi-byte values
 * go through the writer, which applies the chosen byte order, so the layout code deals only in
 * offsets and widths.
 */
#include "ElfFixture.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

class Writer
{
public:
    explicit Writer(bool bigEndian) : bigEndian(bigEndian) {}

    std::vector<std::uint8_t> bytes;

    // Appends the low `width` bytes of the value: 0x0102 with width 2 becomes 01 02 in big endian
    // and 02 01 in little endian. Width must not exceed 8, or the shift would reach the value's 64
    // bits.
    void Put(std::uint64_t value, unsigned width)
    {
        for (unsigned i = 0; i < width; ++i) {
            const unsigned shift = bigEndian ? 8 * (width - 1 - i) : 8 * i;
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    void PutText(const char *text, std::size_t size) { bytes.insert(bytes.end(), text, text + size); }
    void Align(std::size_t align)
    {
        while (bytes.size() % align != 0)
            bytes.push_back(0);
    }
    // Overwrites bytes in place and never grows the vector, so the whole range must already have
    // been written or reserved by a resize.
    void Patch(std::size_t at, std::uint64_t value, unsigned width)
    {
        for (unsigned i = 0; i < width; ++i) {
            const unsigned shift = bigEndian ? 8 * (width - 1 - i) : 8 * i;
            bytes[at + i] = static_cast<std::uint8_t>(value >> shift);
        }
    }

private:
    bool bigEndian;
};

struct Section
{
    std::uint32_t name;
    std::uint32_t type;
    std::uint64_t offset;
    std::uint64_t size;
    std::uint64_t align;
};

} // namespace

ElfFixture BuildElfFixture(const ElfFixtureOptions &o)
{
    ElfFixture fixture;
    Writer w(o.bigEndian);
    const unsigned word = o.is64 ? 8 : 4;
    const std::size_t headerSize = o.is64 ? 64 : 52;
    const std::size_t phentsize = o.is64 ? 56 : 32;
    const std::size_t shentsize = o.is64 ? 64 : 40;

    // Header, patched at the end.
    w.PutText("\x7f"
              "ELF",
              4);
    w.Put(o.is64 ? 2 : 1, 1);
    w.Put(o.bigEndian ? 2 : 1, 1);
    w.Put(1, 1);
    w.bytes.resize(16, 0);
    w.Put(2, 2);                   // ET_EXEC
    w.Put(o.is64 ? 62 : 3, 2);     // x86-64 / i386
    w.Put(1, 4);                   // EV_CURRENT
    w.bytes.resize(headerSize, 0); // entry, offsets and counts follow below

    const std::size_t phoff = w.bytes.size();
    if (o.withProgramHeaders)
        w.bytes.resize(phoff + phentsize, 0);

    std::vector<Section> sections;
    // Sections name themselves by byte offset into this block: 1 for the build-id note, 20 for the
    // version note, 42 for the table itself. Changing a name's length moves the later offsets,
    // including the 20 that picks out the version section header below.
    const char shstrtab[] = "\0.note.gnu.build-id\0.note.quenlow.version\0.shstrtab";
    const std::uint64_t notesStart = w.bytes.size();
    if (o.withForeignNote) {
        const std::uint64_t at = w.bytes.size();
        // A note starts with name size (terminator included), descriptor size and type. Here 12 +
        // 4 + 20 = 36 bytes, a multiple of 4, so the next note needs no padding.
        w.Put(4, 4);
        w.Put(20, 4);
        w.Put(3, 4); // NT_GNU_BUILD_ID
        w.PutText("GNU", 4);
        for (int i = 0; i < 20; ++i)
            w.Put(0xA0 + i, 1);
        sections.push_back({1, 7, at, w.bytes.size() - at, 4});
    }
    if (o.withVersionNote) {
        const std::uint64_t at = w.bytes.size();
        fixture.versionNote = at;
        // Two 16-bit parts share one word, the first in the high half: version {1, 2, 3, 4} gives
        // ms 0x00010002 and ls 0x00030004.
        const std::uint32_t ms = (std::uint32_t(o.version[0]) << 16) | o.version[1];
        const std::uint32_t ls = (std::uint32_t(o.version[2]) << 16) | o.version[3];
        w.Put(8, 4);
        w.Put(52, 4);
        w.Put(1, 4);
        w.PutText("Quenlow", 8);
        const std::uint32_t desc[13] = {0xFEEF04BD, 0x10000, ms, ls, ms, ls, 0x3F, 0, 0, 0, 0, 0, 0};
        for (std::uint32_t v : desc)
            w.Put(v, 4);
        sections.push_back({20, 7, at, w.bytes.size() - at, 4});
    }
    const std::uint64_t notesEnd = w.bytes.size();
    const std::uint64_t strAt = w.bytes.size();
    w.PutText(shstrtab, sizeof(shstrtab));
    sections.push_back({42, 3, strAt, sizeof(shstrtab), 1});

    if (o.withProgramHeaders) {
        // One PT_NOTE segment over all notes.
        const std::size_t p = phoff;
        w.Patch(p, 4, 4);
        // The two classes order these fields differently: the flags come second in 64 bit, but
        // after the sizes in 32 bit. The addresses stay zero.
        if (o.is64) {
            w.Patch(p + 4, 4, 4);
            w.Patch(p + 8, notesStart, 8);
            w.Patch(p + 32, notesEnd - notesStart, 8);
            w.Patch(p + 40, notesEnd - notesStart, 8);
            w.Patch(p + 48, 4, 8);
        } else {
            w.Patch(p + 4, notesStart, 4);
            w.Patch(p + 16, notesEnd - notesStart, 4);
            w.Patch(p + 20, notesEnd - notesStart, 4);
            w.Patch(p + 24, 4, 4);
            w.Patch(p + 28, 4, 4);
        }
    }

    std::size_t shoff = 0;
    if (o.withSectionTable) {
        w.Align(word);
        shoff = w.bytes.size();
        fixture.sectionTable = shoff;
        w.bytes.resize(shoff + shentsize, 0); // the null section
        for (const Section &s : sections) {
            const std::size_t at = w.bytes.size();
            if (s.type == 7 && s.name == 20)
                fixture.versionSectionHeader = at;
            w.Put(s.name, 4);
            w.Put(s.type, 4);
            w.Put(s.type == 7 ? 2 : 0, word); // SHF_ALLOC for notes
            w.Put(0, word);                   // address
            w.Put(s.offset, word);
            w.Put(s.size, word);
            w.Put(0, 4); // link
            w.Put(0, 4); // info
            w.Put(s.align, word);
            w.Put(0, word); // entsize
        }
    }

    // The null section counts as well: with both notes there are 4 headers, and the name table,
    // pushed last, has index 3.
    const std::uint64_t shnum = o.withSectionTable ? sections.size() + 1 : 0;
    if (o.is64) {
        w.Patch(32, o.withProgramHeaders ? phoff : 0, 8);
        w.Patch(40, shoff, 8);
        w.Patch(52, headerSize, 2);
        w.Patch(54, phentsize, 2);
        w.Patch(56, o.withProgramHeaders ? 1 : 0, 2);
        w.Patch(58, shentsize, 2);
        w.Patch(60, shnum, 2);
        w.Patch(62, o.withSectionTable ? shnum - 1 : 0, 2);
        fixture.shoffField = 40;
        fixture.shnumField = 60;
    } else {
        w.Patch(28, o.withProgramHeaders ? phoff : 0, 4);
        w.Patch(32, shoff, 4);
        w.Patch(40, headerSize, 2);
        w.Patch(42, phentsize, 2);
        w.Patch(44, o.withProgramHeaders ? 1 : 0, 2);
        w.Patch(46, shentsize, 2);
        w.Patch(48, shnum, 2);
        w.Patch(50, o.withSectionTable ? shnum - 1 : 0, 2);
        fixture.shoffField = 32;
        fixture.shnumField = 48;
    }
    fixture.bytes = std::move(w.bytes);
    return fixture;
}

void WriteFileBytes(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Checked after the close, because buffered bytes may be written out only then.
    ASSERT_TRUE(out.good()) << "cannot write " << path;
}

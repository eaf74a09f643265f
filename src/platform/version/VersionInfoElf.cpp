// The version calls on Linux: the version note is read from the ELF file at
// the given path. Only regular files are opened, without blocking, so a FIFO
// or device path can neither hang nor feed the reader.
#include "platform/version/VersionInfo.h"

#include "platform/files/UniqueFd.h"
#include "platform/version/ElfNoteReader.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr DWORD kBlockMagic = 0x42495651; // "QVIB"

// Our version block: what GetFileVersionInfoA hands out and VerQueryValueA reads.
struct VersionBlock
{
    DWORD length;
    DWORD magic;
    VS_FIXEDFILEINFO fixed;
};

class FileByteSource : public ElfByteSource
{
public:
    explicit FileByteSource(const char *path)
    {
        fd.Reset(::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        struct stat st;
        if (fd.Valid() && ::fstat(fd.Get(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 0)
            size = static_cast<std::uint64_t>(st.st_size);
    }

    std::uint64_t Size() const override { return size; }

    bool Read(std::uint64_t offset, std::size_t length, void *out) const override
    {
        if (offset > size || length > size - offset)
            return false;
        auto *dest = static_cast<char *>(out);
        while (length > 0) {
            const ssize_t got = ::pread(fd.Get(), dest, length, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false; // the file shrank under us or cannot be read
            dest += got;
            offset += static_cast<std::uint64_t>(got);
            length -= static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    UniqueFd fd;
    std::uint64_t size = 0; // stays 0 for anything that is not a readable regular file
};

std::optional<VS_FIXEDFILEINFO> ReadVersion(LPCSTR path)
{
    if (path == nullptr || *path == '\0')
        return std::nullopt;
    const FileByteSource file(path);
    return FindVersionNote(file);
}

} // namespace

DWORD GetFileVersionInfoSizeA(LPCSTR path, DWORD *handle)
{
    if (handle != nullptr)
        *handle = 0;
    return ReadVersion(path) ? sizeof(VersionBlock) : 0;
}

BOOL GetFileVersionInfoA(LPCSTR path, DWORD /*handle*/, DWORD len, LPVOID data)
{
    if (data == nullptr || len < sizeof(VersionBlock))
        return FALSE;
    const auto fixed = ReadVersion(path);
    if (!fixed)
        return FALSE;
    const VersionBlock block{sizeof(VersionBlock), kBlockMagic, *fixed};
    std::memcpy(data, &block, sizeof(block));
    return TRUE;
}

BOOL VerQueryValueA(const void *block, LPCSTR subBlock, LPVOID *buffer, UINT *len)
{
    if (block == nullptr || subBlock == nullptr || buffer == nullptr || len == nullptr)
        return FALSE;
    if (std::strcmp(subBlock, "\\") != 0)
        return FALSE;
    VersionBlock header;
    std::memcpy(&header, block, offsetof(VersionBlock, fixed));
    if (header.length != sizeof(VersionBlock) || header.magic != kBlockMagic)
        return FALSE;
    auto *bytes = static_cast<const char *>(block);
    *buffer = const_cast<char *>(bytes + offsetof(VersionBlock, fixed));
    *len = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
}

// Finds the program's version note (VersionNote.h) in an ELF image, 32 or
// 64 bit, either byte order, without trusting a single offset or count in it.
//
// The image is reached only through ElfByteSource::Read, and the reader checks
// every range against the image size before it asks, with overflow-safe
// arithmetic; a truncated image, a header or table that points outside the
// image, or sizes that do not add up give "no version". Section headers are
// used when the image has them, else the note segments of the program headers.
// This file owns the parsing only: no file system, no Qt.
// Threads: no shared state; safe from any thread. Errors: every fault is
// "no version", never a crash or an exception.
#pragma once

#include "platform/version/VersionInfo.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

class ElfByteSource
{
public:
    virtual ~ElfByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Copies length bytes from offset into out; false when that range is not
    // wholly inside the image or cannot be read.
    virtual bool Read(std::uint64_t offset, std::size_t length, void *out) const = 0;
};

// An image held in memory. It counts requests that reach outside the image,
// so tests and the fuzzer can tell that the reader never asked for one.
class MemoryByteSource : public ElfByteSource
{
public:
    explicit MemoryByteSource(std::span<const std::uint8_t> bytes) : bytes(bytes) {}
    std::uint64_t Size() const override { return bytes.size(); }
    bool Read(std::uint64_t offset, std::size_t length, void *out) const override;
    unsigned OutOfRangeRequests() const { return outOfRange; }

private:
    std::span<const std::uint8_t> bytes;
    mutable unsigned outOfRange = 0;
};

// The version record of the image in host byte order, or nothing when the
// image is no well-formed ELF file or carries no valid version note.
std::optional<VS_FIXEDFILEINFO> FindVersionNote(const ElfByteSource &image);

// libFuzzer entry for the version reader: any input is an ELF image; the
// reader may find a version or not, but it must never ask for bytes outside
// the input (that aborts the run) or touch memory it does not own (ASan).
#include "platform/version/ElfNoteReader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const MemoryByteSource source(std::span<const std::uint8_t>(data, size));
    (void)FindVersionNote(source);
    if (source.OutOfRangeRequests() != 0)
        std::abort();
    return 0;
}

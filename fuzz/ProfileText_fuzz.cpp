// libFuzzer entry: any bytes as an INI file through the text rules' check
// (parse, look up, list, edit, read back). A broken rule aborts with its reason.
#include "support/ProfileInputCheck.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string problem = CheckProfileInput({reinterpret_cast<const char *>(data), size});
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::abort();
    }
    return 0;
}

// The scratch folder of the file tests on Windows: under the system's temp
// folder, removed with everything in it (read-only attributes cleared first).
#include "support/ScratchFolder.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder()
{
    static std::atomic<unsigned> count{0};
    char temp[MAX_PATH + 1];
    const DWORD length = GetTempPathA(sizeof temp, temp);
    // When the buffer is too small GetTempPathA returns the size it needs, so a length over
    // MAX_PATH means `temp` holds no usable path.
    if (length == 0 || length > MAX_PATH)
        throw std::runtime_error("no temp folder");
    // A folder of this name may be left from an earlier process with the same id. Each failed try
    // takes the next number, and after 100 the constructor throws.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = std::string(temp) + "quenlow-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                std::to_string(count.fetch_add(1));
        if (CreateDirectoryA(candidate.c_str(), nullptr)) {
            path = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot make a scratch folder");
}

ScratchFolder::~ScratchFolder()
{
    // The overloads taking an error code are used so that a failed cleanup does not throw out of
    // the destructor.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        SetFileAttributesA(it->path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
    fs::remove_all(path, ec);
}

// Lists the names directly inside the folder, without descending. The system gives them in no
// fixed order, so they are sorted for tests to compare with a literal list.
std::vector<std::string> ScratchFolder::Entries() const
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string ReadFileBytes(const std::string &path)
{
    // Binary mode keeps line endings as they are on disk. A file that cannot be opened reads as an
    // empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // If opening failed, the stream is already in its failed state and this writes nothing, so the
    // one check below covers both cases.
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

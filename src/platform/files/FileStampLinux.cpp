#include "platform/files/FileStamp.h"

#include <sys/stat.h>

bool ReadFileStamp(const std::string &path, FileStamp &stamp)
{
    struct stat st
    {};
    if (::stat(path.c_str(), &st) != 0)
        return false;
    stamp.device = st.st_dev;
    stamp.file = st.st_ino;
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.modified = std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
    return true;
}

// A fresh folder under the system temp folder for one test, removed with
// everything in it (write bits restored first) when the test ends; and the
// whole-file helpers the file tests compare bytes with.
#pragma once

#include <string>
#include <vector>

class ScratchFolder
{
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    const std::string &Path() const { return path; }
    std::string Path(const std::string &name) const { return path + "/" + name; }
    // Names in the folder, sorted, without "." and "..".
    std::vector<std::string> Entries() const;

private:
    std::string path;
};

// The file's bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::string &path);
void WriteFileBytes(const std::string &path, const std::string &bytes);

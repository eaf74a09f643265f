// The port layer's handles on both systems: ids of the layer's own, handed out
// in increasing steps and never reused within a run, each naming an open file
// of the layer. A write looks its file up and keeps it alive while it runs, so
// a close never pulls a file from under it. All calls are safe from any thread.
#pragma once

#include "platform/WinTypes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

template <typename File>
class PortHandleTable
{
public:
    explicit PortHandleTable(std::uintptr_t firstId) : nextId(firstId) {}

    HANDLE Add(std::shared_ptr<File> file)
    {
        std::lock_guard lock(mutex);
        nextId += 4;
        files.emplace(nextId, std::move(file));
        return ToHandle(nextId);
    }
    std::shared_ptr<File> Find(HANDLE handle)
    {
        std::lock_guard lock(mutex);
        const auto it = files.find(ToId(handle));
        return it == files.end() ? nullptr : it->second;
    }
    std::shared_ptr<File> Remove(HANDLE handle)
    {
        std::lock_guard lock(mutex);
        const auto it = files.find(ToId(handle));
        if (it == files.end())
            return nullptr;
        auto file = std::move(it->second);
        files.erase(it);
        return file;
    }

private:
    // A handle is a pointer on Windows and an integer on Linux: the cast form
    // that converts either way.
    static HANDLE ToHandle(std::uintptr_t id) { return HANDLE(id); }
    static std::uintptr_t ToId(HANDLE handle) { return std::uintptr_t(handle); }

    std::mutex mutex;
    std::uintptr_t nextId;
    std::map<std::uintptr_t, std::shared_ptr<File>> files;
};

// The port layer's handles on both systems: ids of the layer's own, handed out
// in increasing steps and never reused within a run, each naming an open file
// of the layer. A write looks its file up and keeps it alive while it runs, so
// a close never pulls a file from under it. All calls are safe from any thread.
#pragma once

#include "platform/WinTypes.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

template <typename File>
class PortHandleTable
{
public:
    explicit PortHandleTable(std::uintptr_t firstId) : nextId(firstId) {}

    // The map's node is made, and a removed one freed, outside the lock: a
    // step's look-up never waits behind an allocation of the thread that opens
    // or closes a port.
    HANDLE Add(std::shared_ptr<File> file)
    {
        const std::uintptr_t id = nextId.fetch_add(4) + 4;
        Files one;
        one.emplace(id, std::move(file));
        std::lock_guard lock(mutex);
        files.merge(one);
        return ToHandle(id);
    }
    std::shared_ptr<File> Find(HANDLE handle)
    {
        std::lock_guard lock(mutex);
        const auto it = files.find(ToId(handle));
        return it == files.end() ? nullptr : it->second;
    }
    std::shared_ptr<File> Remove(HANDLE handle)
    {
        typename Files::node_type node;
        {
            std::lock_guard lock(mutex);
            node = files.extract(ToId(handle));
        }
        return node ? std::move(node.mapped()) : nullptr;
    }

private:
    // A handle is a pointer on Windows and an integer on Linux: the cast form
    // that converts either way.
    static HANDLE ToHandle(std::uintptr_t id) { return HANDLE(id); }
    static std::uintptr_t ToId(HANDLE handle) { return std::uintptr_t(handle); }

    using Files = std::map<std::uintptr_t, std::shared_ptr<File>>;
    std::atomic<std::uintptr_t> nextId;
    std::mutex mutex;
    Files files;
};

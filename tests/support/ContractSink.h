// The sinks the port layer's shared suite writes to, made the way each system
// makes them (ContractSinkLinux.cpp: a FIFO, a file, /dev/full;
// ContractSinkWin.cpp: a named pipe, a file, a pipe whose reader has gone).
#pragma once

#include "platform/WinTypes.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

enum class SinkKind
{
    Reader,  // a pipe with a reader taking every byte
    Stalled, // a pipe with a reader that takes nothing until Drain
    File,    // a regular file that holds "keep" before the port opens
    Failing, // every write fails once Break has been called
};

class ContractSink
{
public:
    static std::unique_ptr<ContractSink> Make(SinkKind kind);
    virtual ~ContractSink() = default;

    // The name CreateFileA takes.
    virtual std::string Path() const = 0;
    // Reader: every byte so far, once `count` have arrived or `timeoutMs` has
    // passed. File: the file's bytes.
    virtual std::vector<unsigned char> Received(std::size_t count, int timeoutMs) = 0;
    // Stalled: the reader takes what waits in the pipe and keeps reading.
    virtual void Drain() = 0;
    // Failing: from now on (the port is open) every write fails.
    virtual void Break() = 0;
    // Failing: whether a write's error is the one this sink fails with.
    virtual bool FailsWith(DWORD) const { return false; }
};

// The error a second exclusive open of the same file fails with.
DWORD SharingViolationError();

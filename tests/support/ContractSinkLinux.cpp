/*
 * Make picks a wrapper by kind, and callers then use it only through the ContractSink interface.
 * Operations that mean nothing for a kind do nothing or return no bytes. The FIFO and the scratch
 * folder are members, so they last exactly as long as their sink.
 */
#include "support/ContractSink.h"

#include "platform/errors/LastError.h"
#include "support/FifoSink.h"
#include "support/ScratchFolder.h"

#include <iterator>

namespace {

class FifoContractSink : public ContractSink
{
public:
    std::string Path() const override { return fifo.Path(); }
    std::vector<unsigned char> Received(std::size_t count, int timeoutMs) override
    {
        return fifo.WaitFor(count, timeoutMs);
    }
    void Drain() override { fifo.Drain(); }
    void Break() override {}

private:
    FifoSink fifo;
};

class FileContractSink : public ContractSink
{
public:
    FileContractSink() { WriteFileBytes(folder.Path("port.bin"), "keep"); }
    std::string Path() const override { return folder.Path("port.bin"); }
    std::vector<unsigned char> Received(std::size_t, int) override
    {
        // Needs no waiting: bytes written to a regular file can be read as soon as the write
        // returns.
        const std::string bytes = ReadFileBytes(Path());
        return {bytes.begin(), bytes.end()};
    }
    void Drain() override {}
    void Break() override {}

private:
    ScratchFolder folder;
};

// The full device: opens, and every write fails with ENOSPC.
class FullContractSink : public ContractSink
{
public:
    std::string Path() const override { return "/dev/full"; }
    std::vector<unsigned char> Received(std::size_t, int) override { return {}; }
    void Drain() override {}
    // Nothing to trigger, as the device fails from the first write.
    void Break() override {}
    bool FailsWith(DWORD error) const override { return error == ERROR_DISK_FULL; }
};

} // namespace

std::unique_ptr<ContractSink> ContractSink::Make(SinkKind kind)
{
    switch (kind) {
    case SinkKind::File:
        return std::make_unique<FileContractSink>();
    case SinkKind::Failing:
        return std::make_unique<FullContractSink>();
    case SinkKind::Reader:
    case SinkKind::Stalled:
        // The FIFO sink is not told its kind: Reader and Stalled differ only in the calls made on
        // it.
        break;
    }
    return std::make_unique<FifoContractSink>();
}

DWORD SharingViolationError()
{
    return ERROR_BUSY;
}

#include "support/ContractSink.h"

#include "support/PipeSink.h"
#include "support/ScratchFolder.h"

namespace {

// The pipe's buffer is small, so a stalled reader stalls the writer soon.
constexpr DWORD stalledPipeBytes = 64;

class PipeContractSink : public ContractSink
{
public:
    explicit PipeContractSink(SinkKind kind)
        : pipe(kind != SinkKind::Stalled, kind == SinkKind::Stalled ? stalledPipeBytes : 4096)
    {}
    std::string Path() const override { return pipe.Path(); }
    std::vector<unsigned char> Received(std::size_t count, int timeoutMs) override
    {
        return pipe.WaitFor(count, timeoutMs);
    }
    void Drain() override { pipe.StartReading(); }
    // A pipe whose reader has gone fails every write.
    void Break() override { pipe.CloseReader(); }
    // Windows documents ERROR_NO_DATA for a pipe being closed; Wine gives
    // ERROR_PIPE_NOT_CONNECTED.
    bool FailsWith(DWORD error) const override
    {
        return error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_BROKEN_PIPE;
    }

private:
    PipeSink pipe;
};

class FileContractSink : public ContractSink
{
public:
    FileContractSink() { WriteFileBytes(folder.Path("port.bin"), "keep"); }
    std::string Path() const override { return folder.Path("port.bin"); }
    std::vector<unsigned char> Received(std::size_t, int) override
    {
        const std::string bytes = ReadFileBytes(Path());
        return {bytes.begin(), bytes.end()};
    }
    void Drain() override {}
    void Break() override {}

private:
    ScratchFolder folder;
};

} // namespace

std::unique_ptr<ContractSink> ContractSink::Make(SinkKind kind)
{
    if (kind == SinkKind::File)
        return std::make_unique<FileContractSink>();
    return std::make_unique<PipeContractSink>(kind);
}

DWORD SharingViolationError()
{
    return ERROR_SHARING_VIOLATION;
}

// The Windows port layer over a named pipe and a disk file: bytes in order,
// appends, exclusive opens, and the ways a write waiting on a stalled reader
// ends (its time-out, a cancel from another thread, a close).
#include "platform/errors/LastError.h"
#include "platform/port/PortFile.h"

#include "support/PipeSink.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

HANDLE OpenPort(const std::string &path)
{
    return CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, HANDLE{});
}

// 0, or the write's error.
DWORD WriteBytes(HANDLE port, const std::string &bytes)
{
    DWORD written = 0;
    if (WriteFile(port, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        return written == bytes.size() ? 0 : ~DWORD{0};
    return GetLastError();
}

void SetTimeouts(HANDLE port, DWORD constantMs)
{
    const COMMTIMEOUTS timeouts{MAXDWORD, 0, 0, 0, constantMs};
    ASSERT_TRUE(SetCommTimeouts(port, &timeouts));
}

// Writes into a pipe nobody reads until a write waits out its time-out.
void FillPipe(HANDLE port)
{
    SetTimeouts(port, 100);
    DWORD error = 0;
    for (int i = 0; i < 1000 && error == 0; ++i)
        error = WriteBytes(port, std::string(64, 'x'));
    ASSERT_EQ(error, DWORD{ERROR_TIMEOUT});
}

TEST(PortFileWin, BytesReachANamedPipeInOrder)
{
    PipeSink sink;
    const HANDLE port = OpenPort(sink.Path());
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
    std::vector<unsigned char> sent;
    for (int i = 0; i < 256; ++i) {
        const unsigned char byte = static_cast<unsigned char>(i);
        sent.push_back(byte);
        ASSERT_EQ(WriteBytes(port, std::string(1, static_cast<char>(byte))), 0u);
    }
    EXPECT_EQ(sink.WaitFor(sent.size(), 5000), sent);
    EXPECT_TRUE(CloseHandle(port));
}

TEST(PortFileWin, DiskFileIsAppendedToAndHeldExclusively)
{
    ScratchFolder folder;
    const std::string path = folder.Path("port.bin");
    WriteFileBytes(path, "abc");
    const HANDLE port = OpenPort(path);
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_EQ(WriteBytes(port, "d"), 0u);
    EXPECT_EQ(WriteBytes(port, "ef"), 0u);
    EXPECT_EQ(OpenPort(path), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_SHARING_VIOLATION});
    EXPECT_TRUE(CloseHandle(port));
    EXPECT_EQ(ReadFileBytes(path), "abcdef");
}

TEST(PortFileWin, MissingDeviceFailsWithTheSystemsCode)
{
    ScratchFolder folder;
    EXPECT_EQ(OpenPort(folder.Path("none")), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_FILE_NOT_FOUND});
    EXPECT_EQ(ResolveDeviceName("LPT1"), "LPT1");
}

// A character device that refuses time-outs of its own (the null device; Wine
// refuses them for its devices, ERROR_ACCESS_DENIED here and ERROR_NOT_SUPPORTED
// for a FIFO behind LPT1) still gets them from the layer, so the port opens
// and writes.
TEST(PortFileWin, ADeviceWithoutTimeoutsOfItsOwnStillOpens)
{
    const HANDLE port = OpenPort("NUL");
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
    const COMMTIMEOUTS timeouts{MAXDWORD, 3000, 3000, 3000, 3000};
    EXPECT_TRUE(SetCommTimeouts(port, &timeouts)) << GetLastError();
    EXPECT_EQ(WriteBytes(port, "abc"), 0u);
    EXPECT_TRUE(CloseHandle(port));
}

TEST(PortFileWin, HandlesAreNeverReusedAndAClosedOneIsRefused)
{
    ScratchFolder folder;
    const std::string path = folder.Path("port.bin");
    WriteFileBytes(path, "");
    std::set<HANDLE> seen;
    HANDLE last = INVALID_HANDLE_VALUE;
    for (int i = 0; i < 5; ++i) {
        last = OpenPort(path);
        ASSERT_NE(last, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(seen.insert(last).second);
        EXPECT_TRUE(CloseHandle(last));
    }
    EXPECT_EQ(WriteBytes(last, "x"), DWORD{ERROR_INVALID_HANDLE});
    EXPECT_FALSE(CloseHandle(last));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
    EXPECT_FALSE(CancelIoEx(last, nullptr));
}

TEST(PortFileWin, StalledWriteEndsWithItsTimeout)
{
    PipeSink sink(false, 64);
    const HANDLE port = OpenPort(sink.Path());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    FillPipe(port);
    SetTimeouts(port, 300);
    const auto start = Clock::now();
    EXPECT_EQ(WriteBytes(port, "y"), DWORD{ERROR_TIMEOUT});
    const auto took = Clock::now() - start;
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 5s);
    // The pipe drains and the port writes again.
    sink.StartReading();
    SetTimeouts(port, 3000);
    EXPECT_EQ(WriteBytes(port, "z"), 0u);
    CloseHandle(port);
}

TEST(PortFileWin, CancelFromAnotherThreadEndsAStalledWrite)
{
    PipeSink sink(false, 64);
    const HANDLE port = OpenPort(sink.Path());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    FillPipe(port);
    SetTimeouts(port, 0); // no time-out: only the cancel can end it
    auto write = std::async(std::launch::async, [port] { return WriteBytes(port, "y"); });
    ASSERT_EQ(write.wait_for(200ms), std::future_status::timeout);
    EXPECT_TRUE(CancelIoEx(port, nullptr));
    ASSERT_EQ(write.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(write.get(), DWORD{ERROR_OPERATION_ABORTED});
    // Later writes are not affected.
    sink.StartReading();
    EXPECT_EQ(WriteBytes(port, "z"), 0u);
    CloseHandle(port);
}

TEST(PortFileWin, CloseEndsAStalledWriteAndWaitsForIt)
{
    PipeSink sink(false, 64);
    const HANDLE port = OpenPort(sink.Path());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    FillPipe(port);
    SetTimeouts(port, 0);
    auto write = std::async(std::launch::async, [port] { return WriteBytes(port, "y"); });
    ASSERT_EQ(write.wait_for(200ms), std::future_status::timeout);
    const auto start = Clock::now();
    EXPECT_TRUE(CloseHandle(port));
    EXPECT_LT(Clock::now() - start, 5s);
    // CloseHandle has waited: the write has ended already.
    ASSERT_EQ(write.wait_for(1s), std::future_status::ready);
    EXPECT_EQ(write.get(), DWORD{ERROR_OPERATION_ABORTED});
    EXPECT_EQ(WriteBytes(port, "z"), DWORD{ERROR_INVALID_HANDLE});
}

// Cancels from one thread race a close from another while a write waits: the
// write ends, the close returns, and a cancel after the close is refused
// rather than reaching the system's handle closed under it.
TEST(PortFileWin, CancelsRacingACloseEndTheWriteAndReachNothingClosed)
{
    for (int round = 0; round < 10; ++round) {
        PipeSink sink(false, 64);
        const HANDLE port = OpenPort(sink.Path());
        ASSERT_NE(port, INVALID_HANDLE_VALUE);
        FillPipe(port);
        SetTimeouts(port, 0);
        auto write = std::async(std::launch::async, [port] { return WriteBytes(port, "y"); });
        std::atomic<bool> closed{false};
        auto cancels = std::async(std::launch::async, [&] {
            int refused = 0;
            while (!closed)
                refused += CancelIoEx(port, nullptr) ? 0 : 1;
            return refused;
        });
        // Each round closes at another point of the write's life.
        std::this_thread::sleep_for(std::chrono::milliseconds(round * 3));
        EXPECT_TRUE(CloseHandle(port));
        closed = true;
        ASSERT_EQ(write.wait_for(5s), std::future_status::ready) << "round " << round;
        const DWORD error = write.get();
        EXPECT_TRUE(error == ERROR_OPERATION_ABORTED || error == ERROR_INVALID_HANDLE) << error;
        cancels.get();
        EXPECT_FALSE(CancelIoEx(port, nullptr));
        EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
    }
}

TEST(PortFileWin, ReaderGoneFailsTheWrite)
{
    PipeSink sink;
    const HANDLE port = OpenPort(sink.Path());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    EXPECT_EQ(WriteBytes(port, "a"), 0u);
    sink.CloseReader();
    const DWORD error = WriteBytes(port, "b");
    // Windows documents ERROR_NO_DATA for a pipe being closed; Wine gives
    // ERROR_PIPE_NOT_CONNECTED. Either way the write fails and is no cancel.
    EXPECT_TRUE(error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_BROKEN_PIPE) << error;
    CloseHandle(port);
}

} // namespace

/*
 * Drives the port layer's Windows-style calls from open to close and checks both the result and
 * the system error code behind each failure. Most tests open a FIFO by path, write single bytes
 * through the handle and read GetLastError right after a failing call, before another call can
 * replace the code. The slower cases put a write on a second thread and end it from the first.
 * Name lookup and error text are checked without opening a port.
 */
#include "platform/errors/LastError.h"
#include "platform/port/PortFile.h"
#include "platform/port/PortWriteCall.h"
#include "support/BusyPrinter.h"
#include "support/FifoSink.h"

#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

// Share 0 asks for exclusive use, and OPEN_EXISTING means a missing name fails instead of being
// created. Failure is INVALID_HANDLE_VALUE, with the reason in GetLastError.
HANDLE OpenForWriting(const std::string &name, DWORD share = 0)
{
    return portfile::CreateFileA(name.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, INVALID_HANDLE_VALUE);
}

BOOL WriteByte(HANDLE handle, BYTE value)
{
    DWORD written = 0;
    return portfile::WriteFile(handle, &value, 1, &written, nullptr);
}

// The port number is one higher than the device's, so LPT4 gives /dev/parport3. LPT5 is no known
// port and comes back unchanged.
TEST(PortFile, DeviceNamesMapToParportsOrToTheirVariable)
{
    unsetenv("QUENLOW_LPT2");
    // LPT1 may be mapped by the environment the tests run in, so the expectation follows it; LPT2
    // was unset above and must give the default.
    EXPECT_EQ(ResolveDeviceName("LPT1"), std::getenv("QUENLOW_LPT1") ? std::getenv("QUENLOW_LPT1") : "/dev/parport0");
    EXPECT_EQ(ResolveDeviceName("LPT2"), "/dev/parport1");
    EXPECT_EQ(ResolveDeviceName("LPT4"), "/dev/parport3");
    EXPECT_EQ(ResolveDeviceName("LPT5"), "LPT5");
    PortMapping mapping(2, "/tmp/somewhere");
    EXPECT_EQ(ResolveDeviceName("LPT2"), "/tmp/somewhere");
}

TEST(PortFile, OpenFailuresCarryTheSystemsCode)
{
    QTemporaryDir dir;
    struct Case
    {
        std::string name;
        DWORD error;
    } cases[] = {
        {dir.filePath("missing").toStdString(), ENOENT},
        {"", ENOENT},
    };
    for (const auto &c : cases) {
        // Both cases expect ENOENT, so without this reset the code left by the first could pass
        // for the second's.
        SetLastError(0);
        EXPECT_EQ(OpenForWriting(c.name), INVALID_HANDLE_VALUE) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
}

// A blocking open of a FIFO for writing waits for a reader. ENXIO is the answer of a non-blocking
// open, so a port with nobody behind it cannot hold up the caller.
TEST(PortFile, FifoWithoutReaderFailsAtOnce)
{
    FifoSink sink(false);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(OpenForWriting(sink.Path()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ENXIO));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(PortFile, SecondExclusiveOpenIsBusyUntilTheFirstCloses)
{
    FifoSink sink;
    const HANDLE first = OpenForWriting(sink.Path());
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenForWriting(sink.Path()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBUSY));
    EXPECT_TRUE(portfile::CloseHandle(first));
    const HANDLE again = OpenForWriting(sink.Path());
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    // The first handle is closed by now. A new value keeps a stale copy of it from reaching the
    // port opened later.
    EXPECT_NE(again, first) << "handles are never reused";
    portfile::CloseHandle(again);
}

// On the main thread and on a thread of the program's own (the player's, the
// rig's writer) alike: EPIPE, no SIGPIPE left waiting on the thread, and the
// main thread's mask as it was, since the programs it starts inherit it.
TEST(PortFile, WriteAfterReaderLeftFailsWithoutKillingTheProcess)
{
    const auto writeToGoneReader = [] {
        FifoSink sink;
        const HANDLE port = OpenForWriting(sink.Path());
        EXPECT_NE(port, INVALID_HANDLE_VALUE);
        // The reader may leave only after the open, which would otherwise fail with ENXIO instead
        // of reaching the write.
        sink.CloseReader();
        // The second write shows that the failure repeats and that the first did not use up the
        // protection from SIGPIPE.
        for (int i = 0; i < 2; ++i) {
            EXPECT_FALSE(WriteByte(port, 1));
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(EPIPE));
        }
        portfile::CloseHandle(port);
        sigset_t pending;
        // A blocked SIGPIPE would not kill the process but stay pending, and strike once the mask
        // is lifted; sigpending reveals it.
        sigpending(&pending);
        EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "a SIGPIPE was left waiting";
    };
    sigset_t before, after;
    // With a null set the call only reads the mask and changes nothing.
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    writeToGoneReader();
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    EXPECT_EQ(sigismember(&after, SIGPIPE), sigismember(&before, SIGPIPE));
    std::thread(writeToGoneReader).join();
}

// A write pausing between tries on a printer that stays busy is ended by
// CancelIoEx or CloseHandle from another thread with ECANCELED. After a cancel
// the handle stays usable: a cancel affects only the writes under way.
TEST(PortFile, BusyPrinterWriteEndsWhenCancelledOrClosed)
{
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "CloseHandle" : "CancelIoEx");
        FifoSink sink;
        const HANDLE port = OpenForWriting(sink.Path());
        ASSERT_NE(port, INVALID_HANDLE_VALUE);
        // Held in an optional so that the busy state can be ended in mid-test, before the write
        // that must succeed.
        std::optional<BusyPrinter> printer;
        printer.emplace(INT_MAX);
        // All-zero time-outs set no limit, as in the Windows API, so only the cancel or the close
        // can end the write.
        const COMMTIMEOUTS none{};
        ASSERT_TRUE(portfile::SetCommTimeouts(port, &none));

        auto stalled = std::async(std::launch::async, [port] {
            const BOOL ok = WriteByte(port, 0x66);
            // The code is read on the writing thread straight after the write, before the main
            // thread's calls can matter.
            return std::make_pair(ok, GetLastError());
        });
        // The cancel may come before the write waits; it is repeated until the write has ended.
        while (stalled.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
            if (close)
                portfile::CloseHandle(port);
            else
                portfile::CancelIoEx(port, nullptr);
        }
        const auto [ok, error] = stalled.get();
        EXPECT_FALSE(ok);
        // If the close comes before the write has begun, the handle is already unknown and the
        // write gets EBADF. A cancel leaves the handle valid, so there only ECANCELED will do.
        EXPECT_TRUE(error == static_cast<DWORD>(ECANCELED) || (close && error == static_cast<DWORD>(EBADF))) << error;
        printer.reset();
        // In the other round the loop has already closed the handle, so there is nothing left to
        // write to or close.
        if (!close) {
            sink.Drain();
            EXPECT_TRUE(WriteByte(port, 0x77)) << "a cancel must not stick to the handle";
            EXPECT_TRUE(portfile::CloseHandle(port));
        }
    }
}

TEST(PortFile, CallsOnUnknownHandlesFail)
{
    DWORD written = 0;
    const BYTE value = 0;
    const COMMTIMEOUTS timeouts{};
    // None of these was returned by an open: the failure value, zero, and a number picked at
    // random must all be refused.
    for (HANDLE h : {INVALID_HANDLE_VALUE, HANDLE{0}, HANDLE{12345}}) {
        EXPECT_FALSE(portfile::WriteFile(h, &value, 1, &written, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBADF));
        EXPECT_FALSE(portfile::CloseHandle(h));
        EXPECT_FALSE(portfile::SetCommTimeouts(h, &timeouts));
    }
}

TEST(PortFile, ErrorTextIsTheSystemsOwn)
{
    char *text = nullptr;
    // With ALLOCATE_BUFFER the function makes the buffer itself and stores its address in text,
    // hence the cast of a pointer to a pointer. The caller then owns the buffer and frees it with
    // LocalFree.
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                       nullptr, ENOENT, 0x0400, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    ASSERT_NE(text, nullptr);
    // The match is exact, so no line break may follow the text, and the returned length leaves out
    // the terminating zero.
    EXPECT_STREQ(text, strerror(ENOENT));
    EXPECT_EQ(length, strlen(text));
    LocalFree(text);
}

} // namespace

// Terminals through the port layer, on pseudo-terminals: whatever the last
// program left, the line is raw at 115200 baud from the open on, so every byte
// value arrives as written; it is held against a second open, and one that
// another program holds is refused; and the serial calls set and read back the
// line as the device sees it.
#include "platform/errors/LastError.h"
#include "platform/port/PortFile.h"
#include "support/FifoSink.h"
#include "support/PtySink.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <optional>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

HANDLE OpenForWriting(const std::string &name, DWORD share = 0)
{
    return portfile::CreateFileA(name.c_str(), GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, INVALID_HANDLE_VALUE);
}

// Whether the terminal is marked for exclusive use, asked through a descriptor
// of our own; -1 when even that open is refused as busy (not root).
int ExclusiveMark(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EBUSY ? -1 : -2;
    int mark = 0;
    ioctl(fd, TIOCGEXCL, &mark);
    close(fd);
    return mark;
}

// Writes `value` until the terminal takes no more (its reader has stopped) and
// returns how many bytes it took; the port's time-outs are left at `after`.
std::size_t FillWith(HANDLE port, BYTE value, const COMMTIMEOUTS &after)
{
    const COMMTIMEOUTS brief{0, 0, 0, 0, 20};
    portfile::SetCommTimeouts(port, &brief);
    const std::vector<BYTE> chunk(256, value);
    std::size_t taken = 0;
    DWORD written = 0;
    while (portfile::WriteFile(port, chunk.data(), static_cast<DWORD>(chunk.size()), &written, nullptr))
        taken += written;
    taken += written;
    portfile::SetCommTimeouts(port, &after);
    return taken;
}

TEST(PortTerminal, IsRawAtTheDefaultRateFromTheOpenWhateverWasLeftOnIt)
{
    const struct
    {
        const char *what;
        bool mapped;
        DWORD share;
    } cases[] = {
        {"by path", false, 0},
        {"through LPT2", true, 0},
        {"shared", false, FILE_SHARE_WRITE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PtySink pty;
        pty.LeaveCooked();
        ASSERT_TRUE(pty.Settings().c_oflag & ONLCR) << "the fixture left nothing to undo";
        std::optional<PortMapping> mapping;
        if (c.mapped)
            mapping.emplace(2, pty.Path());
        const HANDLE port = OpenForWriting(c.mapped ? "LPT2" : pty.Path(), c.share);
        ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();

        const termios seen = pty.Settings();
        EXPECT_FALSE(seen.c_oflag & OPOST);
        EXPECT_FALSE(seen.c_iflag & (ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP));
        EXPECT_FALSE(seen.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
        EXPECT_EQ(seen.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), static_cast<tcflag_t>(CS8));
        EXPECT_EQ(seen.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        EXPECT_EQ(cfgetospeed(&seen), static_cast<speed_t>(B115200));

        for (int value = 0; value < 256; ++value) {
            const BYTE byte = static_cast<BYTE>(value);
            DWORD written = 0;
            ASSERT_TRUE(portfile::WriteFile(port, &byte, 1, &written, nullptr)) << value << ": " << GetLastError();
        }
        std::vector<unsigned char> all(256);
        for (int value = 0; value < 256; ++value)
            all[std::size_t(value)] = static_cast<unsigned char>(value);
        // A byte added or changed anywhere shifts or alters the rest.
        EXPECT_EQ(pty.WaitFor(256, 5000), all);
        EXPECT_TRUE(portfile::CloseHandle(port));
    }
}

TEST(PortTerminal, IsHeldAgainstEveryOtherOpenUntilClosed)
{
    PtySink pty;
    const HANDLE port = OpenForWriting(pty.Path(), FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(OpenForWriting(pty.Path()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBUSY));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // Other programs: refused by the kernel, except root, which may look.
    EXPECT_NE(ExclusiveMark(pty.Path()), 0);

    EXPECT_TRUE(portfile::CloseHandle(port));
    EXPECT_EQ(ExclusiveMark(pty.Path()), 0) << "the mark outlived the port";
    const HANDLE again = OpenForWriting(pty.Path());
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    portfile::CloseHandle(again);
}

TEST(PortTerminal, UnsentBytesOfALineThatStoppedTakingThemAreDiscardedAtClose)
{
    PtySink pty; // never read until the port is closed
    const HANDLE port = OpenForWriting(pty.Path());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    const std::size_t queued = FillWith(port, 0x10, COMMTIMEOUTS{});
    ASSERT_GT(queued, 0u);
    EXPECT_TRUE(portfile::CloseHandle(port));
    // What the box had read in before the close stays; the rest never goes out.
    EXPECT_LT(pty.WaitFor(queued, 200).size(), queued);
}

TEST(PortTerminal, AHangUpGivesTheSystemsReasonWhenEverItComes)
{
    const struct
    {
        const char *what;
        bool whileWaiting;
    } cases[] = {
        {"before the write", false},
        {"during a write that waits for room", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PtySink pty;
        const HANDLE port = OpenForWriting(pty.Path());
        ASSERT_NE(port, INVALID_HANDLE_VALUE);
        const COMMTIMEOUTS patient{0, 0, 0, 0, 10'000};
        if (c.whileWaiting)
            FillWith(port, 0x10, patient);
        else
            pty.Hang();
        auto write = std::async(std::launch::async, [port] {
            const BYTE byte = 0x20;
            DWORD written = 0;
            return portfile::WriteFile(port, &byte, 1, &written, nullptr) ? DWORD{0} : GetLastError();
        });
        if (c.whileWaiting) {
            // Give the write time to wait for room; had it not begun, it fails the same way.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            pty.Hang();
        }
        EXPECT_EQ(write.get(), static_cast<DWORD>(EIO));
        portfile::CloseHandle(port);
    }
}

TEST(PortTerminal, ATerminalAnotherProgramHoldsIsRefusedEvenToRoot)
{
    PtySink pty;
    const int other = open(pty.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(ioctl(other, TIOCEXCL), 0);
    EXPECT_EQ(OpenForWriting(pty.Path()), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(EBUSY));
    int mark = 0;
    ioctl(other, TIOCGEXCL, &mark);
    EXPECT_EQ(mark, 1) << "the refused open took the other program's hold away";

    ioctl(other, TIOCNXCL);
    const HANDLE port = OpenForWriting(pty.Path());
    EXPECT_NE(port, INVALID_HANDLE_VALUE);
    portfile::CloseHandle(port);
    close(other);
}

TEST(PortTerminal, CommStateSetsTheLineAsTheDeviceSeesIt)
{
    const struct
    {
        const char *what;
        DWORD baud;
        BYTE byteSize, parity, stopBits;
        bool dsrFlow;
        DWORD error; // 0: taken
        speed_t speed;
        tcflag_t frame; // CSIZE | PARENB | PARODD | CSTOPB as set
    } cases[] = {
        {"9600 8N1", CBR_9600, 8, NOPARITY, ONESTOPBIT, false, 0, B9600, CS8},
        {"57600 8N2", CBR_57600, 8, NOPARITY, TWOSTOPBITS, false, 0, B57600, CS8 | CSTOPB},
        {"2000000 8N1", 2000000, 8, NOPARITY, ONESTOPBIT, false, 0, B2000000, CS8},
        // A pseudo-terminal keeps 8 data bits and no parity whatever it is asked.
        {"a frame the device has not", CBR_57600, 7, EVENPARITY, ONESTOPBIT, false, EINVAL, B115200, CS8},
        {"a rate outside the table", 12345, 8, NOPARITY, ONESTOPBIT, false, EINVAL, B115200, CS8},
        {"nine data bits", CBR_9600, 9, NOPARITY, ONESTOPBIT, false, EINVAL, B115200, CS8},
        {"mark parity", CBR_9600, 8, 3, ONESTOPBIT, false, EINVAL, B115200, CS8},
        {"one and a half stop bits", CBR_9600, 8, NOPARITY, 1, false, EINVAL, B115200, CS8},
        {"DSR flow control", CBR_9600, 8, NOPARITY, ONESTOPBIT, true, EINVAL, B115200, CS8},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        PtySink pty;
        const HANDLE port = OpenForWriting(pty.Path());
        ASSERT_NE(port, INVALID_HANDLE_VALUE);
        DCB dcb{};
        ASSERT_TRUE(portfile::GetCommState(port, &dcb));
        EXPECT_EQ(dcb.BaudRate, CBR_115200);
        EXPECT_EQ(dcb.ByteSize, 8);
        dcb.BaudRate = c.baud;
        dcb.ByteSize = c.byteSize;
        dcb.Parity = c.parity;
        dcb.StopBits = c.stopBits;
        dcb.fOutxDsrFlow = c.dsrFlow;
        // A pseudo-terminal has no modem lines: no failure for that.
        dcb.fDtrControl = DTR_CONTROL_DISABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        EXPECT_EQ(portfile::SetCommState(port, &dcb), c.error == 0 ? TRUE : FALSE);
        if (c.error != 0) {
            EXPECT_EQ(GetLastError(), c.error);
        }

        const termios seen = pty.Settings();
        EXPECT_EQ(cfgetospeed(&seen), c.speed);
        EXPECT_EQ(seen.c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), c.frame);
        EXPECT_FALSE(seen.c_oflag & OPOST);
        EXPECT_FALSE(seen.c_iflag & (IXON | IXOFF));
        DCB back{};
        ASSERT_TRUE(portfile::GetCommState(port, &back));
        if (c.error == 0) {
            EXPECT_EQ(back.BaudRate, c.baud);
            EXPECT_EQ(back.ByteSize, c.byteSize);
            EXPECT_EQ(back.Parity, c.parity);
            EXPECT_EQ(back.StopBits, c.stopBits);
        }
        EXPECT_FALSE(back.fOutxCtsFlow || back.fOutX || back.fInX);
        portfile::CloseHandle(port);
    }
}

TEST(PortTerminal, CommStateOfWhatIsNoTerminalFails)
{
    FifoSink fifo;
    const HANDLE port = OpenForWriting(fifo.Path());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DCB dcb{};
    dcb.BaudRate = CBR_9600;
    dcb.ByteSize = 8;
    const struct
    {
        const char *what;
        HANDLE handle;
        DWORD error;
    } cases[] = {
        {"a FIFO", port, ENOTTY},
        {"an unknown handle", HANDLE(0x7FFF0), EBADF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(portfile::GetCommState(c.handle, &dcb));
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_FALSE(portfile::SetCommState(c.handle, &dcb));
        EXPECT_EQ(GetLastError(), c.error);
    }
    portfile::CloseHandle(port);
}

} // namespace

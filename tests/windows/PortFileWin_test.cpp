// The Windows port layer's own cases: the system's codes for a missing
// device, devices without time-outs of their own, handles never reused, and
// the system's calls of the same names untouched beside the port's.
// What it shares with Linux is in the shared port suite (PortContract_test).
#include "platform/errors/LastError.h"
#include "platform/port/PortFile.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

HANDLE OpenPort(const std::string &path)
{
    return portfile::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, HANDLE{});
}

// 0, or the write's error.
DWORD WriteBytes(HANDLE port, const std::string &bytes)
{
    DWORD written = 0;
    if (portfile::WriteFile(port, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        return written == bytes.size() ? 0 : ~DWORD{0};
    return GetLastError();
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
    EXPECT_TRUE(portfile::SetCommTimeouts(port, &timeouts)) << GetLastError();
    EXPECT_EQ(WriteBytes(port, "abc"), 0u);
    EXPECT_TRUE(portfile::CloseHandle(port));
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
        EXPECT_TRUE(portfile::CloseHandle(last));
    }
    EXPECT_EQ(WriteBytes(last, "x"), DWORD{ERROR_INVALID_HANDLE});
    EXPECT_FALSE(portfile::CloseHandle(last));
    EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_HANDLE});
    EXPECT_FALSE(portfile::CancelIoEx(last, nullptr));
}

// The port's header gives its calls names of their own, so beside it the
// system's calls keep reaching the system's handles.
TEST(PortFileWin, TheSystemsHandlesStillCloseBesideThePortsCalls)
{
    const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr) << GetLastError();
    EXPECT_TRUE(CloseHandle(event)) << GetLastError();
}

} // namespace

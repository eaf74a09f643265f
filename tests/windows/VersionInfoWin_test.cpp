// The version of a program file read back through the system's calls: this
// suite's executable carries a VERSIONINFO resource (VersionInfoWin_test.rc).
#include "platform/files/ModulePath.h"
#include "platform/version/VersionInfo.h"

#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(VersionInfoWin, TheExecutablesResourceIsReadBack)
{
    const std::string path = ModuleFileName();
    ASSERT_FALSE(path.empty());
    // The size call sets this to zero and GetFileVersionInfoA ignores it, so the starting value
    // has no effect on the result.
    DWORD handle = 1;
    const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), handle, size, block.data()));
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    // The path "\" asks for the root block, the fixed part of the resource. The pointer it yields
    // leads into `block`, which must therefore outlive `fixed`.
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<LPVOID *>(&fixed), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // Each half packs two numbers, the higher one in the upper 16 bits: 1 and 2 here, 3 and 4
    // below, together version 1.2.3.4.
    EXPECT_EQ(fixed->dwFileVersionMS, (1u << 16) | 2u);
    EXPECT_EQ(fixed->dwFileVersionLS, (3u << 16) | 4u);
}

TEST(VersionInfoWin, AFileWithoutOneHasNoVersion)
{
    ScratchFolder folder;
    const std::string path = folder.Path("plain.exe");
    // The file opens with the two letters of a program but has no headers behind them, so no
    // resource can be found.
    WriteFileBytes(path, "MZ not really a program");
    DWORD handle = 0;
    EXPECT_EQ(GetFileVersionInfoSizeA(path.c_str(), &handle), 0u);
    EXPECT_EQ(GetFileVersionInfoSizeA(folder.Path("missing.exe").c_str(), &handle), 0u);
}

} // namespace

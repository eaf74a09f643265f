/*
 * Detects Wine by looking for an export of ntdll that Windows lacks; both public functions rest on
 * that one lookup, where null means Windows.
 */
#include "WineCheck.h"

#include <windows.h>

namespace {
using WineGetVersion = const char *(*)();

WineGetVersion WineVersionCall()
{
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll ? reinterpret_cast<WineGetVersion>(reinterpret_cast<void *>(GetProcAddress(ntdll, "wine_get_version")))
                 : nullptr;
}
} // namespace

bool UnderWine()
{
    return WineVersionCall() != nullptr;
}

std::string WineVersion()
{
    const WineGetVersion call = WineVersionCall();
    return call ? call() : "";
}

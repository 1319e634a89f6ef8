/*
 * Loads a module's whole version resource into memory and reads the fixed numbers and the named
 * strings out of that one copy. A failed size query or load returns the empty struct; an entry
 * that is not found leaves its own field empty or its key out of the map.
 */
#include "ModuleVersion.h"

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <vector>

namespace
{
std::string narrow (const wchar_t* text, UINT length)
{
    std::string result;
    for (UINT i = 0; i < length && text[i] != 0; ++i)
        result += text[i] < 128 ? (char) text[i] : '?';
    return result;
}

std::string dotted (DWORD high, DWORD low)
{
    return std::to_string (HIWORD (high)) + "." + std::to_string (LOWORD (high)) + "." + std::to_string (HIWORD (low)) + "."
           + std::to_string (LOWORD (low));
}
} // namespace

ModuleVersion readModuleVersion (const std::wstring& path)
{
    ModuleVersion version;
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW (path.c_str(), &ignored);
    if (size == 0)
        return version;

    std::vector<unsigned char> data (size);
    if (! GetFileVersionInfoW (path.c_str(), 0, size, data.data()))
        return version;

    void* value = nullptr;
    UINT length = 0;
    if (VerQueryValueW (data.data(), L"\\", &value, &length) && length >= sizeof (VS_FIXEDFILEINFO))
    {
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*> (value);
        version.fileVersion = dotted (fixed->dwFileVersionMS, fixed->dwFileVersionLS);
        version.productVersion = dotted (fixed->dwProductVersionMS, fixed->dwProductVersionLS);
    }

    for (const wchar_t* name : { L"CompanyName", L"FileDescription", L"FileVersion", L"ProductName", L"ProductVersion" })
    {
        const std::wstring key = std::wstring (L"\\StringFileInfo\\040904B0\\") + name;
        // The pointer returned in value lies inside data. The length may count the terminating
        // null, which is why narrow also stops at a zero.
        if (VerQueryValueW (data.data(), key.c_str(), &value, &length) && length > 0)
            version.strings[narrow (name, 64)] = narrow (static_cast<const wchar_t*> (value), length);
    }
    return version;
}

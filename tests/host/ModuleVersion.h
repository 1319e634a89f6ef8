#pragma once

#include <map>
#include <string>

// The version resource of a Windows module: the strings of its US-English Unicode block and
// its fixed file and product versions as "a.b.c.d". Empty where the module has none. Kept
// apart from JUCE's headers, like the other system calls of these tests.
struct ModuleVersion
{
    std::map<std::string, std::string> strings;
    std::string fileVersion, productVersion;
};

ModuleVersion readModuleVersion (const std::wstring& path);

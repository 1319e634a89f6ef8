#!/usr/bin/env python3
"""Reads the DLL imports of Windows executables and DLLs and fails if any of them is not a
DLL that every Windows installation has: the products must bring no DLL of their own (no
libstdc++, libgcc or winpthread from the compiler, no image or zip library).

usage: check_imports.py OBJDUMP FILE... (prints each file's imports)"""

import subprocess
import sys

SYSTEM_DLLS = {
    "advapi32.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "d2d1.dll", "dwrite.dll",
    "dxgi.dll", "gdi32.dll", "imm32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll",
    "oleaut32.dll", "opengl32.dll", "rpcrt4.dll", "setupapi.dll", "shell32.dll", "shlwapi.dll",
    "user32.dll", "uuid.dll", "version.dll", "winmm.dll", "wininet.dll", "ws2_32.dll",
    "d3d11.dll", "dwmapi.dll", "uxtheme.dll", "iphlpapi.dll", "wsock32.dll", "bcrypt.dll",
    "ntdll.dll", "mpr.dll", "netapi32.dll", "userenv.dll", "wintrust.dll", "avrt.dll",
}

objdump, files = sys.argv[1], sys.argv[2:]
failures = []
for path in files:
    out = subprocess.run([objdump, "-p", path], capture_output=True, text=True, check=True).stdout
    dlls = sorted({line.split(":", 1)[1].strip() for line in out.splitlines() if line.strip().startswith("DLL Name:")})
    print("%s imports: %s" % (path.rsplit("/", 1)[-1], ", ".join(dlls)))
    if not dlls:
        failures.append("%s: no imports read" % path)
    for dll in dlls:
        if dll.lower() not in SYSTEM_DLLS and not dll.lower().startswith("api-ms-win-"):
            failures.append("%s imports %s, which is not a system DLL" % (path, dll))

for f in failures:
    print("FAILED:", f)
sys.exit(1 if failures else 0)

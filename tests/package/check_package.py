#!/usr/bin/env python3
"""The Debian package, made from the release build and unpacked into a temporary root (no
system install): lintian finds no error, its files are where Linux hosts and desktops look,
its tavilon-render lists the presets and renders, the host test program loads its VST3 and
its LV2, the LV2 tools read its bundle, and its desktop entry passes desktop-file-validate.

  usage: check_package.py MAKE_DEB BUILD_FOLDER HOST_TESTS CHECK_BUNDLE VERSION LV2_URI
"""

import os
import subprocess
import sys
import tempfile

make_deb, build, host_tests, check_bundle, version, lv2_uri = sys.argv[1:7]
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run(args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, timeout=900, **kwargs)


with tempfile.TemporaryDirectory() as d:
    r = run([make_deb, "--no-build", build, os.path.join(d, "dist")])
    check(r.returncode == 0, f"make-deb.sh failed:\n{r.stdout}\n{r.stderr}")
    deb = os.path.join(d, "dist", f"tavilon_{version}_amd64.deb")
    if not os.path.exists(deb):
        print("\n".join(failures))
        sys.exit(1)
    lintian = [line for line in r.stdout.splitlines() if line[:2] in ("E:", "W:")]
    print("lintian:", *(lintian or ["no errors or warnings"]), sep="\n  ")

    fields = {name: run(["dpkg-deb", "-f", deb, name]).stdout.strip() for name in ("Package", "Version", "Depends")}
    check(fields["Package"] == "tavilon" and fields["Version"] == version, f"control {fields}")
    # Linked (ALSA, FreeType, the C++ runtime) and opened at run time (X11 for the editor).
    for needed in ("libc6", "libstdc++6", "libasound2", "libfreetype6", "libx11-6", "libxext6"):
        check(needed in [p.split()[0] for p in fields["Depends"].split(", ")], f"Depends lacks {needed}: {fields['Depends']}")

    root = os.path.join(d, "root")
    r = run(["dpkg-deb", "-x", deb, root])
    check(r.returncode == 0, f"dpkg-deb -x failed: {r.stderr}")
    usr = os.path.join(root, "usr")
    for path in ["bin/tavilon", "bin/tavilon-render", "lib/vst3/Tavilon.vst3/Contents/x86_64-linux/Tavilon.so",
                 "lib/lv2/Tavilon.lv2/Tavilon.so", "lib/lv2/Tavilon.lv2/manifest.ttl", "lib/lv2/Tavilon.lv2/dsp.ttl",
                 "share/applications/tavilon.desktop", "share/icons/hicolor/48x48/apps/tavilon.png",
                 "share/icons/hicolor/256x256/apps/tavilon.png", "share/man/man1/tavilon-render.1.gz",
                 "share/doc/tavilon/copyright"]:
        check(os.path.isfile(os.path.join(usr, path)), f"missing /usr/{path}")
    for program in ("bin/tavilon", "bin/tavilon-render"):
        check(os.access(os.path.join(usr, program), os.X_OK), f"/usr/{program} is not executable")

    r = run(["desktop-file-validate", os.path.join(usr, "share/applications/tavilon.desktop")])
    check(r.returncode == 0 and not r.stdout.strip(), f"desktop-file-validate: {r.stdout} {r.stderr}")
    with open(os.path.join(usr, "share/doc/tavilon/copyright")) as f:
        copyright_text = f.read()
    check(copyright_text.startswith("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/")
          and "License: OFL-1.1" in copyright_text and "License: bitstream-vera" in copyright_text,
          "copyright is not machine-readable or lacks the typefaces' licences")

    # The unpacked renderer, with a home of its own (no user presets).
    home = os.path.join(d, "home")
    os.makedirs(home)
    env = dict(os.environ, HOME=home)
    render = os.path.join(usr, "bin/tavilon-render")
    r = run([render, "--list-presets"], env=env)
    names = r.stdout.splitlines()
    check(r.returncode == 0 and len(names) == 41 and names[0] == "Default", f"--list-presets: {r.returncode} {names[:3]} {r.stderr}")
    out = os.path.join(d, "dub.wav")
    r = run([render, "--preset", "Dub Spiral", "--tail", "0.5", out], env=env)
    check(r.returncode == 0 and os.path.getsize(out) > 4.5 * 48000 * 8, f"render failed: {r.returncode} {r.stderr}")
    with open(out, "rb") as f:
        check(f.read(4) == b"RIFF", "the render is not a WAV file")
    # Exit codes as its manual page gives them: 2 for a malformed command line, 1 otherwise.
    for args, code in ((["--bogus"], 2), (["--set", "feedback=loud"], 2), (["--set", "mode=12"], 1),
                       (["--preset", "No Such Preset"], 1)):
        r = run([render, *args, os.path.join(d, "bad.wav")], env=env)
        check(r.returncode == code, f"{args} exits with {r.returncode}, not {code}")

    # The unpacked plug-ins in the host test program, and the LV2 bundle as LV2 tools read it.
    env = dict(os.environ, TAVILON_VST3_PATH=os.path.join(usr, "lib/vst3/Tavilon.vst3"),
               TAVILON_LV2_PATH=os.path.join(usr, "lib/lv2/Tavilon.lv2"))
    r = run([host_tests, "--gtest_brief=1",
             "--gtest_filter=*HostedPlugin.IdentityAsTheHostSeesIt*:*HostedPlugin.ProcessesStereoAndMonoBlocks*:"
             "*HostedPlugin.ParametersInOrder*:HostedModule.*:Lv2Bundle.*"], env=env)
    check(r.returncode == 0 and "PASSED" in r.stdout, f"host tests on the package's plug-ins:\n{r.stdout[-3000:]}\n{r.stderr[-2000:]}")
    r = run([sys.executable, check_bundle, os.path.join(usr, "lib/lv2/Tavilon.lv2"), lv2_uri])
    check(r.returncode == 0, f"the package's LV2 bundle:\n{r.stdout}")

for f in failures:
    print("FAILED:", f)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)

#!/usr/bin/env python3
"""The built Tavilon.lv2 as LV2 tools read it: lv2ls finds the plug-in by its URI, lv2info
shows its name, class, maker, editor and audio ports, and sord_validate finds no error in its
description against the LV2 specifications and schemas of Debian's lv2-dev.

  usage: check_bundle.py BUNDLE_FOLDER PLUGIN_URI
"""

import glob
import os
import re
import subprocess
import sys

bundle, uri = os.path.abspath(sys.argv[1]), sys.argv[2]
specs = "/usr/lib/lv2"
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def run(*args):
    # The bundle's folder first: lilv keeps the first of two bundles with the same URI.
    env = dict(os.environ, LV2_PATH=os.path.dirname(bundle) + os.pathsep + specs)
    return subprocess.run(args, env=env, capture_output=True, text=True, timeout=120)


r = run("lv2ls")
check(r.returncode == 0 and uri in r.stdout.split(), f"lv2ls does not list {uri}: {r.stdout!r} {r.stderr!r}")

r = run("lv2info", uri)
check(r.returncode == 0, f"lv2info failed: {r.stderr}")
info = r.stdout
header, *ports = re.split(r"\n\tPort \d+:\n", info)


def field(text, name):
    m = re.search(rf"^\t+{re.escape(name)}:\s+(.*)$", text, re.M)
    return m.group(1).strip() if m else None


check(field(header, "Name") == "Tavilon", f"name {field(header, 'Name')!r}")
check(field(header, "Class") == "Delay Plugin", f"class {field(header, 'Class')!r}")
check(field(header, "Author") == "ORVEL AUDIO", f"author {field(header, 'Author')!r}")
check(field(header, "Bundle") == "file://" + bundle + "/", f"bundle {field(header, 'Bundle')!r}")
check(f"{uri}:UI" in header and "ui#X11UI" in header, f"no X11 editor in:\n{header}")
check("Has latency:       yes" in header, "no latency port")

audio = []
for port in ports:
    kinds = re.findall(r"lv2core#(\w+Port)", port)
    if "AudioPort" in kinds:
        direction = "in" if "InputPort" in kinds else "out"
        audio.append((direction, field(port, "Symbol"), field(port, "Name")))
check(audio == [("in", "audio_in_1", "Audio In 1"), ("in", "audio_in_2", "Audio In 2"),
                ("out", "audio_out_1", "Audio Out 1"), ("out", "audio_out_2", "Audio Out 2")],
      f"audio ports {audio}")

# Every LV2 vocabulary and schema of lv2-dev, then the bundle's own files.
schemas = sorted(glob.glob(os.path.join(specs, "*.lv2", "*.ttl")))
check(len(schemas) > 20, f"only {len(schemas)} schema files under {specs} (is lv2-dev installed?)")
own = sorted(glob.glob(os.path.join(bundle, "*.ttl")))
check([os.path.basename(f) for f in own] == ["dsp.ttl", "manifest.ttl", "ui.ttl"], f"bundle files {own}")
r = subprocess.run(["sord_validate", "-l", *schemas, *own], capture_output=True, text=True, timeout=300)
errors = [line for line in (r.stdout + r.stderr).splitlines() if line.lower().startswith("error")]
check(r.returncode == 0 and not errors, "sord_validate:\n" + "\n".join(errors or [r.stdout, r.stderr]))

for f in failures:
    print("FAILED:", f)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)

#!/usr/bin/env python3
"""Builds each layer probe (one #include, compiled with a layer's own include path and
configuration) and checks the outcome: a probe that includes a header of a layer above, or
JUCE from the engine, must fail on that very header; the control probes must build.

usage: check_layers.py BUILD_DIR NAME:HEADER:expect ...   (expect: fails | builds)
"""
import subprocess
import sys


def main() -> int:
    build_dir, probes = sys.argv[1], sys.argv[2:]
    failures = []
    for probe in probes:
        name, header, expect = probe.split(":")
        run = subprocess.run(["cmake", "--build", build_dir, "--target", name],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if expect == "builds":
            ok = run.returncode == 0
        else:
            ok = run.returncode != 0 and f"{header}: No such file" in run.stdout
        print(f"{'ok  ' if ok else 'FAIL'} {name}: {header} {expect}")
        if not ok:
            failures.append(name)
            print(run.stdout[-3000:])
    if failures:
        print("layer probes that went wrong: " + ", ".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The Standalone app as a user meets it, on a display (run under xvfb-run), with a home
folder of its own:

- it starts with the input muted and says so: a notice bar above the panel, which goes when
  the input is unmuted (the window is that much lower without it);
- the window's size and the audio settings are kept between runs: the window resized, then
  closed with the window manager's close request, opens again at that size, and the audio
  device setup in ~/.config/Tavilon.settings comes back as it was.

  usage: check_settings.py STANDALONE
"""

import ctypes
import ctypes.util
import os
import re
import subprocess
import sys
import tempfile
import time

standalone = sys.argv[1]
failures = []
notice_height = 30  # JUCE's notice bar


def check(condition, message):
    if not condition:
        failures.append(message)


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=30)


def window_of(process):
    deadline = time.time() + 30
    while time.time() < deadline and process.poll() is None:
        r = xdotool("search", "--onlyvisible", "--pid", str(process.pid), "--name", "^Tavilon$")
        ids = r.stdout.split()
        if ids:
            time.sleep(1.0)  # let it settle at its size
            return ids[0]
        time.sleep(0.2)
    return None


def size_of(window):
    r = xdotool("getwindowgeometry", window)
    m = re.search(r"Geometry: (\d+)x(\d+)", r.stdout)
    return (int(m.group(1)), int(m.group(2))) if m else None


x11 = ctypes.CDLL(ctypes.util.find_library("X11"))
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
# A virtual X server has no window manager, so nothing has named the window manager's
# protocol atoms, and JUCE only looks for them. Name them, and hold this connection open so
# that the server keeps them.
wm_display = x11.XOpenDisplay(None)
for atom in (b"WM_PROTOCOLS", b"WM_DELETE_WINDOW", b"WM_TAKE_FOCUS", b"_NET_WM_PING"):
    x11.XInternAtom(wm_display, atom, 0)


def close(window):
    """What a window manager sends when the user clicks the close button: WM_DELETE_WINDOW."""

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(window)
    event.xclient.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(event))
    x11.XFlush(display)
    x11.XCloseDisplay(display)


def run_once(env, resize_to=None):
    """Starts the app, returns its window size (after resizing, if asked), closes it."""
    process = subprocess.Popen([standalone], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = window_of(process)
        if window is None:
            failures.append("the Standalone showed no window")
            return None
        size = size_of(window)
        if resize_to is not None:
            xdotool("windowsize", window, str(resize_to[0]), str(resize_to[1]))
            time.sleep(1.5)
            size = size_of(window)
        close(window)
        process.wait(timeout=20)
        check(process.returncode == 0, f"the Standalone exited with {process.returncode} after the close request")
        return size
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def settings_text(home):
    path = os.path.join(home, ".config", "Tavilon.settings")
    if not os.path.exists(path):
        return ""
    with open(path) as f:
        return f.read()


with tempfile.TemporaryDirectory() as home:
    env = dict(os.environ, HOME=home)
    env.pop("XDG_CONFIG_HOME", None)

    # First run: the panel at its default width, the notice bar above it.
    # (The window's frame, which JUCE draws, adds a few pixels around the panel.)
    first = run_once(env)
    check(first is not None and 1200 <= first[0] <= 1240, f"first window {first}")
    text = settings_text(home)
    check('name="shouldMuteInput" val="1"' in text, "the input was not muted at the first start:\n" + text)

    # An audio setup as the settings dialog stores it, and a smaller window.
    setup = ('<VALUE name="audioSetup"><DEVICESETUP deviceType="ALSA" audioOutputDeviceName="Test Out" '
             'audioInputDeviceName="Test In" audioDeviceRate="96000.0" audioDeviceBufferSize="256"/></VALUE>')
    path = os.path.join(home, ".config", "Tavilon.settings")
    text = re.sub(r'<VALUE name="audioSetup">.*?</VALUE>|<VALUE name="audioSetup"/>', "", text, flags=re.S)
    with open(path, "w") as f:
        f.write(text.replace("</PROPERTIES>", setup + "</PROPERTIES>"))
    # The panel 900 pixels wide (it keeps its 3:1 shape).
    wanted = (first[0] - 300, first[1] - 100) if first else None
    resized = run_once(env, resize_to=wanted)
    check(resized is not None and resized == wanted, f"the window resized to {resized}, not {wanted}")

    # Second start: the same size, the audio setup kept.
    again = run_once(env)
    check(again == resized, f"the window came back at {again}, not at {resized}")
    text = settings_text(home)
    for attribute in ('audioOutputDeviceName="Test Out"', 'audioDeviceRate="96000', 'audioDeviceBufferSize="256"'):
        check(attribute in text, f"the audio setup lost {attribute}:\n{text}")

    # Unmuted (as the notice's button does), the app opens without the notice bar.
    with open(path, "w") as f:
        f.write(text.replace('name="shouldMuteInput" val="1"', 'name="shouldMuteInput" val="0"'))
    unmuted = run_once(env)
    check(unmuted is not None and again is not None and unmuted == (again[0], again[1] - notice_height),
          f"without the notice the window is {unmuted}, with it {again}")

for f in failures:
    print("FAILED:", f)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)

"""Helpers for the end-to-end tests: the real client under the test run's X display."""
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

BIN_DIR = os.environ.get("GM_BIN_DIR", "")
RUN_DIR = os.environ.get("GM_RUN_DIR", "")
CLIENT = os.path.join(BIN_DIR, "glintmoor")
SKIP = 77


def need_display():
    if not os.environ.get("DISPLAY") or subprocess.call(
            ["xdpyinfo"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) != 0:
        print("skipped: no X display")
        sys.exit(SKIP)


def free_port(kind=socket.SOCK_STREAM):
    """A loopback port nothing listens on right now."""
    s = socket.socket(socket.AF_INET, kind)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def set_online(run_dir, services_port=None, lan_target="127.0.0.2"):
    """Points the copy's [online] hosts at `services_port` (default: a port nobody serves) and the
    discovery at `lan_target` (default: a loopback address no practice server listens on), so that
    services other runs on this machine started do not leak into a test."""
    path = os.path.join(run_dir, "config.ini")
    text = read(path)
    port = services_port or free_port()
    text = re.sub(r"(?m)^((?:master|version|news)_host\s*=\s*).*$", lambda m: m.group(1) + "127.0.0.1:%d" % port, text)
    text = re.sub(r"(?m)^(lan_target\s*=\s*).*$", lambda m: m.group(1) + lan_target, text)
    with open(path, "w") as f:
        f.write(text)


def fresh_run_dir():
    """An empty copy of the runtime folder: its config and art, none of its written folders. Its
    online services point nowhere (see set_online)."""
    d = tempfile.mkdtemp(prefix="gm-e2e-")
    for name in os.listdir(RUN_DIR):
        if name in ("logs", "cache", "screenshots", "vxl"):
            continue
        src = os.path.join(RUN_DIR, name)
        if os.path.isdir(src):
            shutil.copytree(src, os.path.join(d, name))
        else:
            shutil.copy2(src, d)
    set_online(d)
    return d


def log_path(run_dir):
    return os.path.join(run_dir, "logs", time.strftime("%m-%d-%Y.log"))


def wait_for(predicate, timeout=30.0, interval=0.1):
    end = time.time() + timeout
    while time.time() < end:
        if predicate():
            return True
        time.sleep(interval)
    return False


def read(path):
    try:
        with open(path, "r", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


class Client:
    def __init__(self, run_dir, args=(), env=None):
        e = dict(os.environ)
        e.update(env or {})
        self.run_dir = run_dir
        self.stderr_path = os.path.join(run_dir, "stderr.txt")
        self._err = open(self.stderr_path, "w")
        self.proc = subprocess.Popen([CLIENT, *args], cwd=run_dir, env=e,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self._err)

    def window(self, timeout=20):
        end = time.time() + timeout
        while time.time() < end:
            r = subprocess.run(["xdotool", "search", "--pid", str(self.proc.pid), "--name", "Glintmoor"],
                               capture_output=True, text=True)
            ids = r.stdout.split()
            if ids:
                return ids[0]
            if self.proc.poll() is not None:
                break
            time.sleep(0.2)
        return None

    def stop(self, sig=signal.SIGTERM, timeout=20):
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None
        finally:
            self._err.close()

    def stderr(self):
        return read(self.stderr_path)


def stop_processes(*procs, timeout=10):
    """Ends each process still running with SIGTERM, and kills one that outlasts the timeout."""
    for p in procs:
        if p is None or p.poll() is not None:
            continue
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(timeout)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def send_close_request(window):
    """Sends the window the WM_DELETE_WINDOW message a window manager sends when its close button
    is clicked (xdotool has no way to); through libX11 itself, which GLFW has pulled in anyway."""
    import ctypes
    import ctypes.util
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

    display = x11.XOpenDisplay(None)
    if not display:
        return False
    ev = Event()
    ev.client.type = 33  # ClientMessage
    ev.client.window = int(window)
    ev.client.message_type = x11.XInternAtom(display, b"WM_PROTOCOLS", 0)
    ev.client.format = 32
    ev.client.data[0] = x11.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    ok = x11.XSendEvent(display, int(window), 0, 0, ctypes.byref(ev)) != 0
    x11.XFlush(display)
    x11.XCloseDisplay(display)
    return ok


def look(dx, dy):
    """Turns the view by dx, dy pixels of mouse motion, in small steps: the X server's pointer
    acceleration leaves moves of a few pixels alone."""
    steps = max(abs(dx), abs(dy)) // 3 + 1
    for i in range(steps):
        sx = dx * (i + 1) // steps - dx * i // steps
        sy = dy * (i + 1) // steps - dy * i // steps
        xdotool("mousemove_relative", "--", str(sx), str(sy))
        time.sleep(0.01)
    time.sleep(0.15)


def xdotool(*args):
    r = subprocess.run(["xdotool", *args], capture_output=True, text=True)
    if r.returncode != 0:
        raise AssertionError("xdotool %s failed: %s" % (" ".join(args), r.stderr))
    return r.stdout


class Failures:
    def __init__(self):
        self.items = []

    def check(self, cond, what):
        if not cond:
            self.items.append(what)
            print("FAIL:", what)

    def finish(self, keep=None):
        if self.items:
            if keep:
                print("kept for inspection:", keep)
            sys.exit(1)
        if keep:
            shutil.rmtree(keep, ignore_errors=True)
        print("ok")
        sys.exit(0)


def read_png(path):
    """A non-interlaced PNG of the kinds an encoder picks for a screenshot (grey, RGB, palette of
    1 to 8 bits, with or without alpha): (width, height, rows of RGB tuples)."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, palette = 8, b"", []
    width = height = depth = ctype = 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert interlace == 0 and (depth == 8 or ctype == 3), (depth, ctype)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    bits = channels * depth
    stride = (width * bits + 7) // 8
    bpp = max(1, bits // 8)
    raw = zlib.decompress(idat)
    rows, prev = [], bytearray(stride)
    for y in range(height):
        ft = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if ft == 1:
                line[i] = (line[i] + a) & 255
            elif ft == 2:
                line[i] = (line[i] + b) & 255
            elif ft == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif ft == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        row = []
        for x in range(width):
            if ctype == 3:
                bit = x * depth
                index = (line[bit // 8] >> (8 - depth - bit % 8)) & ((1 << depth) - 1)
                row.append(palette[index])
            elif ctype in (0, 4):
                g = line[x * channels]
                row.append((g, g, g))
            else:
                row.append(tuple(line[x * channels:x * channels + 3]))
        rows.append(row)
        prev = line
    return width, height, rows

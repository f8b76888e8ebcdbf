"""The server browser against the practice server and its stand-in services: the listed server
with its map, players and a measured ping, the same server found by local-network discovery and
shown once, a click on its row joins, the address box joins by address and opens a local map file, the panel
telling why the last game ended, the outdated-client notice, and the services being down.
Screenshots are kept under build/test-artefacts/."""
import os
import shutil
import signal
import socket
import subprocess
import time

import gm_e2e as e

read_png = e.read_png

e.need_display()
f = e.Failures()
artefacts = os.path.join(os.path.dirname(e.BIN_DIR.rstrip("/")), "test-artefacts")
os.makedirs(artefacts, exist_ok=True)
NAME = "Browser test"


def lan_port():
    """A free UDP port in the discovery range 32882..32891."""
    for port in range(32882, 32892):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            s.bind(("127.0.0.1", port))
            return port
        except OSError:
            continue
        finally:
            s.close()
    return None


def start_server(run, port, services, newest=None):
    # Without a newest version the server offers the client's own.
    offer = ["--newest-version", newest] if newest else []
    p = subprocess.Popen([os.path.join(e.BIN_DIR, "glintmoor-practice-server"), "--port", str(port),
                          "--services-port", str(services)] + offer + ["--name", NAME,
                          "--news-dir", os.path.join(run, "png", "news")],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = p.stdout.readline().strip()
    f.check(line == "listening on 127.0.0.1:%d" % port, "the server listens: %r" % line)
    line = p.stdout.readline().strip()
    f.check(line == "services on 127.0.0.1:%d" % services, "the services listen: %r" % line)
    return p


def stop(p):
    if p and p.poll() is None:
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


def screenshot(client, run, name):
    shots = os.path.join(run, "screenshots")
    before = set(os.listdir(shots)) if os.path.isdir(shots) else set()
    win = client.window()
    e.xdotool("windowfocus", "--sync", win)
    e.xdotool("key", "F5")
    ok = e.wait_for(lambda: set(os.listdir(shots)) - before, 10)
    if not ok:
        f.check(False, "F5 saves a screenshot (%s)" % name)
        return None
    time.sleep(0.3)
    new = sorted(set(os.listdir(shots)) - before)[-1]
    kept = os.path.join(artefacts, name + ".png")
    shutil.copy(os.path.join(shots, new), kept)
    print("screenshot kept as", kept)
    return read_png(kept)


def click(client, x, y):
    win = client.window()
    # X sends no motion for a pointer already in place, and a new screen has not seen it yet.
    e.xdotool("mousemove", "--window", win, str(x + 3), str(y + 1))
    time.sleep(0.1)
    e.xdotool("mousemove", "--window", win, str(x), str(y))
    time.sleep(0.2)
    e.xdotool("click", "1")
    time.sleep(0.2)


def type_text(client, text):
    win = client.window()
    e.xdotool("windowfocus", "--sync", win)
    e.xdotool("type", "--delay", "20", text)
    time.sleep(0.3)


def title(client):
    return e.xdotool("getwindowname", client.window()).strip()


# At 800 x 600 with the news panel: the address box, then the table's header and rows.
ADDRESS = (300, 222)
JOIN = (570, 222)
CLOSE = (536, 381)  # of the new-version notice
ROW_Y = [275, 299]

port = lan_port()
if port is None:
    print("skipped: no free port in the discovery range")
    raise SystemExit(e.SKIP)
services = e.free_port()
run = e.fresh_run_dir()
e.set_online(run, services, "127.0.0.1")
log = e.log_path(run)
server = client = None
try:
    server = start_server(run, port, services)
    client = e.Client(run)
    f.check(e.wait_for(lambda: "Server list: 1 servers" in e.read(log), 20), "the server list arrives")
    f.check(e.wait_for(lambda: "Found qbl://127.0.0.1:%d on the local network (%s)" % (port, NAME) in e.read(log), 20),
            "discovery finds the practice server")
    time.sleep(1.0)  # pings come back
    click(client, *ADDRESS)
    type_text(client, NAME)
    shot = screenshot(client, run, "browser_list")
    if shot:
        w, h, rows = shot
        # One row for the server, listed and found alike: its ping cell (right column) is written
        # in green (measured, under 110 ms), and no second row follows.
        for y, expect in zip(ROW_Y, (True, False)):
            cell = [rows[yy][xx] for yy in range(y - 8, y + 8) for xx in range(620, 690)]
            green = [p for p in cell if p[1] > 90 and p[0] < 60 and p[2] < 60]
            f.check((len(green) > 10) == expect, "row at %d: ping in green %s (%d pixels)" % (y, expect, len(green)))
        # The news banner from the art generator: its sky blue.
        news = [rows[y][x] for y in range(40, 100, 3) for x in range(120, 320, 3)]
        f.check(len([p for p in news if p[2] > 150 and p[0] < 120]) > 100, "the news banner is drawn")
    # A click on the server's one row joins it.
    click(client, 300, ROW_Y[0])
    f.check(e.wait_for(lambda: "map data was" in e.read(log), 30), "a click on the row joins and the map arrives")
    f.check(e.wait_for(lambda: NAME in title(client), 5), "the title names the server: %r" % title(client))
    time.sleep(2.0)

    # The server stops: back in the browser with the reason.
    stop(server)
    f.check(e.wait_for(lambda: "server disconnected! reason: Server shutdown" in e.read(log), 15),
            "the client is told the server shut down")
    time.sleep(1.0)
    shot = screenshot(client, run, "browser_disconnected")
    if shot:
        w, h, rows = shot
        # The panel's title bar at 250 px; the reason is written in light text inside it.
        panel = [rows[y][x] for y in range(280, 340) for x in range(260, 540)]
        f.check(len([p for p in panel if min(p) > 180]) > 40, "the disconnect panel shows its text")
    f.check(client.proc.poll() is None, "the client stays up after the disconnect")

    # A newer version on offer: the notice; then the address box joins by address.
    server = start_server(run, port, services, newest="v0.1.6")
    f.check(e.wait_for(lambda: "newest game version: v0.1.6" in e.read(log), 20), "the version document was read")
    time.sleep(1.0)
    shot = screenshot(client, run, "browser_outdated")
    if shot:
        w, h, rows = shot
        dialog = [rows[y][x] for y in range(200, 400, 2) for x in range(230, 570, 2)]
        f.check(dialog.count((50, 50, 50)) > 500, "the new-version window is drawn")
    click(client, *CLOSE)
    click(client, *ADDRESS)
    type_text(client, "qbl://127.0.0.1:%d" % port)
    e.xdotool("key", "Return")
    f.check(e.wait_for(lambda: e.read(log).count("map data was") >= 2, 30), "Enter in the address box joins")
    time.sleep(2.0)  # past the connection's one-second probe
    stop(server)
    server = None
    f.check(e.wait_for(lambda: e.read(log).count("reason: Server shutdown") >= 2, 15), "and leaves again")
    time.sleep(1.0)

    maps = os.environ.get("GM_SHARED_DIR", "")
    vxl = os.path.join(maps, "maps", "hallway.vxl") if maps else ""
    if vxl and os.path.isfile(vxl):
        click(client, *ADDRESS)
        type_text(client, vxl)
        click(client, *JOIN)
        f.check(e.wait_for(lambda: vxl in title(client), 10), "the local map opens: %r" % title(client))
        time.sleep(1.0)
        before = screenshot(client, run, "offline_map")
        e.xdotool("keydown", "w")
        time.sleep(1.5)
        e.xdotool("keyup", "w")
        after = screenshot(client, run, "offline_map_walked")
        if before and after:
            f.check(before[2] != after[2], "walking forward changes the view")
    else:
        print("no shared map: the local map part is skipped")
    status = client.stop(signal.SIGTERM)
    f.check(status == 0, "the client ends cleanly (got %r)" % status)
    text = e.read(log)
    f.check("FATAL" not in text, "no fatal errors:\n" + text[-3000:])

    # The services down: the browser says so and keeps trying.
    run2 = e.fresh_run_dir()
    client = e.Client(run2)
    log2 = e.log_path(run2)
    f.check(e.wait_for(lambda: e.read(log2).count("Server list failed") >= 2, 15), "the failure is retried")
    f.check("retrying in 1 s" in e.read(log2) and "retrying in 2 s" in e.read(log2), "with back-off")
    screenshot(client, run2, "browser_services_down")
    f.check(client.stop(signal.SIGTERM) == 0, "and ends cleanly")
finally:
    if client and client.proc.poll() is None:
        client.stop(signal.SIGKILL)
    stop(server)
if f.items:
    print("client log, last lines:\n" + "\n".join(e.read(log).splitlines()[-40:]))
f.finish(keep=None if not f.items else run)

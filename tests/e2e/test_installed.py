"""The installed client: `cmake --install` into a fresh prefix lays out the programs, art, desktop
entry, icons, metadata and man pages, which validate; the installed program started with a new
home keeps its files in the XDG folders (or where the variables say), keeps its settings across
starts, opens from a qbl:// link, and still runs portable when asked."""
import os
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import zlib

import gm_e2e as e

f = e.Failures()
BUILD_DIR = os.environ["GM_BUILD_DIR"]
APP = "io.github.glintmoor.Glintmoor"
PROGRAMS = ("glintmoor", "glintmoor-practice-server", "glintmoor-practice-bot", "glintmoor-map")
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
work = tempfile.mkdtemp(prefix="gm-installed-")
prefix = os.path.join(work, "prefix")

r = subprocess.run(["cmake", "--install", BUILD_DIR, "--prefix", prefix], capture_output=True, text=True)
f.check(r.returncode == 0, "cmake --install succeeds: %s" % r.stderr[-800:])
share = os.path.join(prefix, "share")

# The programs side by side, the art in the share folder.
for p in PROGRAMS:
    f.check(os.access(os.path.join(prefix, "bin", p), os.X_OK), "bin/%s is installed" % p)
for art in ("fonts/Fixedsys.ttf", "fonts/Terminal.ttf", "png/splash.png", "png/ui/flags.png", "kv6/spade.kv6",
            "wav/jump.wav"):
    f.check(os.path.isfile(os.path.join(share, "glintmoor", art)), "share/glintmoor/%s is installed" % art)
f.check(not os.path.exists(os.path.join(share, "glintmoor", "config.ini")), "no config.ini among the art")

# The desktop entry and the metadata pass their validators.
desktop = os.path.join(share, "applications", APP + ".desktop")
r = subprocess.run(["desktop-file-validate", desktop], capture_output=True, text=True)
f.check(r.returncode == 0 and not r.stdout.strip(), "desktop-file-validate passes: %s" % (r.stdout + r.stderr))
entry = e.read(desktop)
for line in ("Categories=Game;ActionGame;", "MimeType=x-scheme-handler/qbl;", "Exec=glintmoor %u", "Icon=" + APP):
    f.check(line in entry.splitlines(), "the desktop entry has %s" % line)
metainfo = os.path.join(share, "metainfo", APP + ".metainfo.xml")
r = subprocess.run(["appstreamcli", "validate", "--no-net", metainfo], capture_output=True, text=True)
f.check(r.returncode == 0, "appstreamcli validate passes: %s" % (r.stdout + r.stderr))
f.check('<release version="0.1.5"' in e.read(metainfo), "the metadata carries the version")

# The icon at every size, each drawn at that size.
for s in ICON_SIZES:
    path = os.path.join(share, "icons", "hicolor", "%dx%d" % (s, s), "apps", APP + ".png")
    try:
        with open(path, "rb") as fh:
            head = fh.read(24)
        f.check(head[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", head[16:24]) == (s, s),
                "the %d px icon is a %d x %d PNG" % (s, s, s))
    except OSError:
        f.check(False, "the %d px icon is installed" % s)

# A man page per program, which groff reads without a warning.
for p in PROGRAMS:
    page = os.path.join(share, "man", "man6", p + ".6.gz")
    try:
        with open(page, "rb") as fh:
            text = zlib.decompress(fh.read(), 16 + zlib.MAX_WBITS)
    except OSError:
        f.check(False, "the man page of %s is installed" % p)
        continue
    r = subprocess.run(["groff", "-man", "-ww", "-z"], input=text, capture_output=True)
    f.check(r.returncode == 0 and not r.stderr, "the man page of %s reads cleanly: %r" % (p, r.stderr[-400:]))
    f.check((".SH NAME\n" + p).encode() in text, "the man page is named %s" % p)

client = os.path.join(prefix, "bin", "glintmoor")


def clean_env(home, **more):
    """A new user's environment: no XDG variables unless given."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env.update(HOME=home, ALSOFT_DRIVERS="null", **more)
    return env


def data_log(data_dir):
    return os.path.join(data_dir, "logs", time.strftime("%m-%d-%Y.log"))


# Portable mode in the installed program: --portable, or a config.ini where it is started.
elsewhere = os.path.join(work, "elsewhere")
os.mkdir(elsewhere)
home = os.path.join(work, "home")
r = subprocess.run([client, "--help"], cwd=elsewhere, env=clean_env(home), capture_output=True, text=True)
f.check(r.returncode == 0 and "Files (installed mode;" in r.stdout, "--help names installed mode: %s" % r.stdout)
f.check("  config.ini: %s/.config/glintmoor/config.ini" % home in r.stdout.splitlines(), "--help names the config")
f.check("  art: %s/glintmoor" % os.path.realpath(share) in r.stdout.splitlines(), "--help names the art folder")
r = subprocess.run([client, "--portable", "--help"], cwd=elsewhere, env=clean_env(home), capture_output=True,
                   text=True)
f.check("Files (portable mode;" in r.stdout and "  logs: %s/logs" % os.path.realpath(elsewhere) in r.stdout,
        "--portable keeps the files where it was started: %s" % r.stdout)
f.check(os.listdir(elsewhere) == [] and not os.path.exists(home), "--help writes nothing anywhere")

e.need_display()


started = []


def start(args, env, cwd=elsewhere):
    err = open(os.path.join(work, "client-stderr.txt"), "a")
    proc = subprocess.Popen([client, *args], cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=err, start_new_session=True)
    started.append(proc)
    return proc


def window_of(pid, timeout=20):
    end = time.time() + timeout
    while time.time() < end:
        r = subprocess.run(["xdotool", "search", "--pid", str(pid), "--name", "Glintmoor"], capture_output=True,
                           text=True)
        if r.stdout.split():
            return r.stdout.split()[0]
        time.sleep(0.2)
    return None


def stop(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
    try:
        return proc.wait(20)
    except subprocess.TimeoutExpired:
        proc.kill()
        return proc.wait()


def practice_server(services_port):
    record = os.path.join(work, "record-%d.txt" % services_port)
    server = subprocess.Popen([os.path.join(prefix, "bin", "glintmoor-practice-server"), "--port", "0",
                               "--services-port", str(services_port), "--record", record,
                               "--news-dir", os.path.join(share, "glintmoor", "png", "news")],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = server.stdout.readline().strip()
    f.check(line.startswith("listening on 127.0.0.1:"), "the installed practice server starts: %r" % line)
    return server, line.rsplit(":", 1)[-1], record


try:
    # A first start with a new home: the XDG defaults are made, config.ini is written from the defaults,
    # nothing lands where it was started.
    config_dir = os.path.join(home, ".config", "glintmoor")
    data_dir = os.path.join(home, ".local", "share", "glintmoor")
    proc = start([], clean_env(home))
    log = data_log(data_dir)
    f.check(e.wait_for(lambda: "Version:" in e.read(log), 30), "the log is written in ~/.local/share/glintmoor/logs")
    win = window_of(proc.pid)
    f.check(win is not None, "the installed client opens its window")
    if win:
        time.sleep(1.0)
        e.xdotool("windowfocus", "--sync", win)
        e.xdotool("key", "F5")
    shots = os.path.join(data_dir, "screenshots")
    f.check(e.wait_for(lambda: os.path.isdir(shots) and any(n.endswith(".png") for n in os.listdir(shots)), 10),
            "F5 saves into ~/.local/share/glintmoor/screenshots")
    f.check(stop(proc) == 0, "the installed client ends cleanly")
    text = e.read(log)
    f.check(re.search(r"working directory: %s; installed mode; config\.ini: %s/config\.ini; art: %s/glintmoor; " %
                      (re.escape(os.path.realpath(elsewhere)), re.escape(config_dir), re.escape(os.path.realpath(share))),
                      text), "the start line names installed mode and the folders:\n" + text[:1500])
    f.check("Saved screenshot as %s/" % shots in text, "the screenshot's line names its full path")
    config = os.path.join(config_dir, "config.ini")
    written = e.read(config)
    f.check("[client]" in written and "[controls]" in written, "the first start writes config.ini from the defaults")
    f.check("FATAL" not in text and "ERROR" not in text, "no errors in the log:\n" + text[-2000:])
    for d in (config_dir, os.path.join(home, ".cache", "glintmoor"), os.path.join(data_dir, "logs"),
              os.path.join(data_dir, "vxl")):
        f.check(os.path.isdir(d), "%s is made" % d)
    f.check(oct(os.stat(config_dir).st_mode & 0o777) == "0o700", "the per-user folders are the user's alone")
    f.check(os.listdir(elsewhere) == [], "nothing is written where the client was started: %r" % os.listdir(elsewhere))

    # The settings stay the player's: a second start reads them and leaves them, and the browser lists
    # the practice server of the services the player's config points at.
    services = e.free_port()
    written = re.sub(r"(?m)^(name\s*=\s*).*$", r"\1Installer", written)
    written += "\n[online]\nmaster_host = 127.0.0.1:%d\nversion_host = 127.0.0.1:%d\nnews_host = 127.0.0.1:%d\n" \
               "lan_target = 127.0.0.2\n" % (services, services, services)
    with open(config, "w") as fh:
        fh.write(written)
    server, port, record = practice_server(services)
    try:
        before = len(e.read(log))
        proc = start([], clean_env(home))
        f.check(e.wait_for(lambda: "Server list: 1 servers" in e.read(log)[before:], 30),
                "the browser lists the practice server:\n" + e.read(log)[before:][-1500:])
        win = window_of(proc.pid)
        if win:
            time.sleep(1.0)
            pngs = lambda: sorted(os.path.join(shots, s) for s in os.listdir(shots) if s.endswith(".png"))
            n = len(pngs())
            e.xdotool("windowfocus", "--sync", win)
            e.xdotool("key", "F5")
            f.check(e.wait_for(lambda: len(pngs()) > n, 10), "a second screenshot")
            if len(pngs()) > n:
                artefacts = os.path.join(os.path.dirname(e.BIN_DIR.rstrip("/")), "test-artefacts")
                os.makedirs(artefacts, exist_ok=True)
                shutil.copy(max(pngs(), key=os.path.getmtime), os.path.join(artefacts, "installed_browser.png"))
        f.check(stop(proc) == 0, "the second start ends cleanly")
        f.check(e.read(config) == written, "config.ini is left as the player wrote it")

        # A qbl:// link, through the desktop's opener and the desktop entry's handler.
        subprocess.run(["update-desktop-database", os.path.join(share, "applications")], check=False)
        env = clean_env(home, XDG_DATA_DIRS=share, PATH=os.path.join(prefix, "bin") + ":" + os.environ["PATH"])
        env.pop("XDG_CURRENT_DESKTOP", None)
        before = len(e.read(log))
        opener = subprocess.Popen(["xdg-open", "qbl://127.0.0.1:%s" % port], cwd=elsewhere, env=env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  start_new_session=True)
        started.append(opener)
        f.check(e.wait_for(lambda: "Connection to qbl://127.0.0.1:%s successful" % port in e.read(log)[before:], 40),
                "xdg-open qbl://127.0.0.1:PORT starts the client joined:\n" + e.read(log)[before:][-1500:])
        f.check(e.wait_for(lambda: "connect id=" in e.read(record), 10), "the server records the client")
        # The opener waits for the client; both end with their session.
        try:
            os.killpg(opener.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            opener.wait(20)
        except subprocess.TimeoutExpired:
            os.killpg(opener.pid, signal.SIGKILL)
        f.check(e.wait_for(lambda: "Game closed normally" in e.read(log)[before:], 20), "the linked client ends cleanly")
    finally:
        e.stop_processes(server)

    # Where the XDG variables point, the files go.
    alt = os.path.join(work, "alt")
    env = clean_env(home, XDG_CONFIG_HOME=alt + "/config", XDG_CACHE_HOME=alt + "/cache", XDG_DATA_HOME=alt + "/data")
    proc = start(["-qbl://127.0.0.1:1"], env)
    status = proc.wait(60)
    f.check(status == 1, "an address nobody answers exits 1 (got %r)" % status)
    f.check(os.path.isfile(os.path.join(alt, "config", "glintmoor", "config.ini")), "config.ini in $XDG_CONFIG_HOME")
    f.check(os.path.isdir(os.path.join(alt, "cache", "glintmoor")), "the map cache in $XDG_CACHE_HOME")
    f.check("Connection failed" in e.read(data_log(os.path.join(alt, "data", "glintmoor"))), "the log in $XDG_DATA_HOME")

    # A config.ini where it is started makes the installed program portable there.
    portable = os.path.join(work, "portable")
    os.mkdir(portable)
    shutil.copy(config, portable)
    proc = start(["-qbl://127.0.0.1:1"], clean_env(os.path.join(work, "nobody")), cwd=portable)
    proc.wait(60)
    f.check(os.path.isfile(data_log(portable)), "portable: the log in the working directory's logs/")
    f.check(sorted(os.listdir(portable)) == ["cache", "config.ini", "logs", "screenshots", "vxl"],
            "portable: today's folders: %r" % sorted(os.listdir(portable)))
    f.check(not os.path.exists(os.path.join(work, "nobody")), "portable: nothing in the home folder")
finally:
    # Each was started in a session of its own: the group holds what it started in turn.
    for p in started:
        if p.poll() is None:
            try:
                os.killpg(p.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            p.wait()
f.finish(keep=work)

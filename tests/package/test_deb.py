"""The Debian package on a fresh machine: a minimal Debian 12 made with debootstrap (once, kept
under the build folder) installs glintmoor_<version>_amd64.deb with apt, which pulls what the
shared-library scan named; a new user starts the installed client under a private Xvfb with only
loopback: its files land in the XDG folders, the server browser lists the installed practice
server, and a qbl:// link opened with xdg-open joins it. An upgrade keeps the player's config.ini
and removing the package leaves the player's files."""
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import gm_e2e as e  # noqa: E402

BUILD_DIR = os.environ["GM_BUILD_DIR"]
MIRROR = "http://deb.debian.org/debian"
# What the test itself uses inside the root; the package brings the rest.
TOOLS = ["xvfb", "xauth", "xdotool", "xdg-utils", "desktop-file-utils"]
work = os.path.join(BUILD_DIR, "package-test")
base = os.path.join(work, "bookworm")
stamp = os.path.join(base, ".glintmoor-base")
root = os.path.join(work, "root")
started = time.time()


def skip(why):
    print("skipped:", why)
    sys.exit(e.SKIP)


def mirror_reachable():
    return subprocess.call(["wget", "-q", "-T", "10", "-t", "1", "--spider", MIRROR + "/dists/bookworm/InRelease"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) == 0


def run(args, what, timeout=600, **kw):
    r = subprocess.run(args, capture_output=True, text=True, timeout=timeout, **kw)
    if r.returncode != 0:
        print("FAIL: %s (status %d)\n%s\n%s" % (what, r.returncode, r.stdout[-3000:], r.stderr[-3000:]))
        sys.exit(1)
    return r


def in_root(script, target, network=True, timeout=600):
    """Runs `script` with sh as root inside the `target` root, in mount and process namespaces of
    its own (so no mount and no process outlives it); without `network`, with only loopback."""
    outer = "set -e; mount -t proc proc '{0}/proc'; mount --rbind /dev '{0}/dev'; ".format(target)
    flags = ["-m", "-p", "--fork"]
    if not network:
        flags.append("-n")
        outer = "ip link set lo up; " + outer
    env = {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8",
           "DEBIAN_FRONTEND": "noninteractive", "HOME": "/root"}
    return subprocess.run(["unshare", *flags, "sh", "-c", outer + 'exec chroot "$0" sh -c "$1"', target, script],
                          capture_output=True, text=True, timeout=timeout, env=env)


if os.geteuid() != 0:
    skip("making and entering a Debian root needs root")
for tool in ("debootstrap", "unshare", "chroot", "cpack", "wget"):
    if not shutil.which(tool):
        skip("%s is missing (scripts/deps.sh installs it)" % tool)

f = e.Failures()
os.makedirs(work, exist_ok=True)

# The packages: this build's, and the same under a later version for the upgrade.
debs = os.path.join(work, "debs")
shutil.rmtree(debs, ignore_errors=True)
config = os.path.join(BUILD_DIR, "CPackConfig.cmake")
run(["cpack", "-G", "DEB", "-B", debs, "--config", config], "cpack builds the package", cwd=BUILD_DIR)
run(["cpack", "-G", "DEB", "-B", os.path.join(debs, "next"), "--config", config, "-D",
     "CPACK_PACKAGE_VERSION=%s+1" % os.environ["GM_VERSION"]], "cpack builds the later package", cwd=BUILD_DIR)
found = [n for n in os.listdir(debs) if n == "glintmoor_%s_amd64.deb" % os.environ["GM_VERSION"]]
later = sorted(n for n in os.listdir(os.path.join(debs, "next")) if n.endswith("_amd64.deb"))
if not found or not later:
    print("FAIL: no glintmoor_<version>_amd64.deb in %s: %r %r" % (debs, os.listdir(debs), later))
    sys.exit(1)
deb = found[0]
version = deb.split("_")[1]

# The minimal root, made once: debootstrap from the mirror apt uses, with the machine's sources.
if not os.path.exists(stamp):
    if not mirror_reachable():
        skip("the Debian mirror (%s) cannot be reached; the minimal root is made on first use" % MIRROR)
    t = time.time()
    fresh = base + ".new"
    shutil.rmtree(fresh, ignore_errors=True)
    run(["debootstrap", "--variant=minbase", "--include=" + ",".join(TOOLS), "bookworm", fresh, MIRROR],
        "debootstrap makes a minimal Debian 12", timeout=1200)
    sources = "/etc/apt/sources.list.d/debian.sources"
    if os.path.exists(sources):
        shutil.copy(sources, os.path.join(fresh, "etc/apt/sources.list.d/"))
        os.remove(os.path.join(fresh, "etc/apt/sources.list"))
    for name in ("hosts", "resolv.conf"):
        if os.path.exists("/etc/" + name):
            shutil.copy("/etc/" + name, os.path.join(fresh, "etc", name))
    r = in_root("apt-get update -qq && apt-get clean", fresh)
    if r.returncode != 0:
        print("FAIL: apt-get update in the new root\n" + r.stdout[-2000:] + r.stderr[-2000:])
        sys.exit(1)
    open(os.path.join(fresh, ".glintmoor-base"), "w").close()
    shutil.rmtree(base, ignore_errors=True)
    os.rename(fresh, base)
    print("made the minimal root in %.0f s" % (time.time() - t))

# Each run starts from a copy of it.
t = time.time()
shutil.rmtree(root, ignore_errors=True)
run(["cp", "-a", "--reflink=auto", base, root], "copying the minimal root")
for d in (debs, os.path.join(debs, "next")):
    for n in os.listdir(d):
        if n.endswith(".deb"):
            shutil.copy(os.path.join(d, n), os.path.join(root, "tmp", n))

r = in_root("useradd -m -s /bin/sh player && apt-get install -y -q /tmp/%s" % deb, root)
if r.returncode != 0:
    if not mirror_reachable():
        skip("the Debian mirror (%s) cannot be reached for the package's dependencies" % MIRROR)
    print("FAIL: apt-get install ./%s\n%s\n%s" % (deb, r.stdout[-4000:], r.stderr[-3000:]))
    sys.exit(1)
# What apt fetched stays with the minimal root, so that the next run needs no mirror.
archives = "var/cache/apt/archives"
for n in os.listdir(os.path.join(root, archives)):
    if n.endswith(".deb") and not os.path.exists(os.path.join(base, archives, n)):
        shutil.copy(os.path.join(root, archives, n), os.path.join(base, archives, n))
print("installed in %.0f s" % (time.time() - t))

status = in_root("dpkg-query -W -f '${Version} ${Depends}' glintmoor", root).stdout
f.check(status.startswith(version + " "), "dpkg knows glintmoor %s: %r" % (version, status))
for lib in ("libglfw3", "libglew2.2", "libopenal1", "libenet7", "libcurl4"):
    f.check(lib in status, "the package depends on %s (the shared-library scan)" % lib)
for p in ("glintmoor", "glintmoor-practice-server", "glintmoor-practice-bot", "glintmoor-map"):
    f.check(os.access(os.path.join(root, "usr/bin", p), os.X_OK), "/usr/bin/%s is installed" % p)
mime = os.path.join(root, "usr/share/applications/mimeinfo.cache")
f.check("x-scheme-handler/qbl=io.github.glintmoor.Glintmoor.desktop;" in e.read(mime),
        "the desktop database knows the qbl:// handler")

# A new player on a machine with no network: a private display, the installed practice server
# on its default ports, the client from the menu's command, then a link.
player_script = r"""
set -u
cd "$HOME"
glintmoor-practice-server >/tmp/gm-server.out 2>/tmp/gm-server.err &
server=$!
for i in $(seq 100); do grep -q '^listening on' /tmp/gm-server.out && break; sleep 0.1; done
log="$HOME/.local/share/glintmoor/logs/$(date +%m-%d-%Y).log"
wait_for() {
    i=0
    while [ $i -lt "$2" ]; do
        [ "$(grep -c "$1" "$log" 2>/dev/null)" -ge "${3:-1}" ] && return 0
        sleep 0.2
        i=$((i + 1))
    done
    echo "timed out waiting for: $1"
    return 1
}
shoot() {
    win=$(xdotool search --sync --limit 1 --pid "$1" --name Glintmoor)
    sleep 1
    xdotool windowfocus --sync "$win" key F5
    wait_for "Saved screenshot as" 50 "$2"
}
glintmoor >/tmp/gm-client.out 2>&1 &
client=$!
wait_for "Server list: 1 servers" 200 && shoot "$client" 1
kill -TERM "$client"
wait "$client"
echo "client status $?"
xdg-open qbl://127.0.0.1:32887 >/tmp/gm-open.out 2>&1 &
opener=$!
wait_for "Connection to qbl://127.0.0.1:32887 successful" 200
sleep 3
linked=$(xdotool search --limit 1 --name Glintmoor getwindowpid)
[ -n "$linked" ] && shoot "$linked" 2
[ -n "$linked" ] && kill -TERM "$linked"
wait "$opener"
kill -TERM "$server"
wait "$server"
"""
with open(os.path.join(root, "tmp/gm-player.sh"), "w") as fh:
    fh.write(player_script)
t = time.time()
r = in_root("Xvfb :7 -screen 0 1024x768x24 -nolisten tcp >/tmp/gm-xvfb.log 2>&1 & "
            "for i in $(seq 100); do [ -S /tmp/.X11-unix/X7 ] && break; sleep 0.1; done; "
            "runuser -u player -- env -i HOME=/home/player USER=player PATH=/usr/local/bin:/usr/bin:/bin "
            "DISPLAY=:7 ALSOFT_DRIVERS=null LANG=C.UTF-8 sh /tmp/gm-player.sh", root, network=False, timeout=300)
print("played in %.0f s" % (time.time() - t))
f.check("timed out" not in r.stdout, "the player's session went through:\n" + r.stdout + r.stderr[-2000:])
f.check("client status 0" in r.stdout, "the installed client ends cleanly:\n" + r.stdout)

home = os.path.join(root, "home/player")
data = os.path.join(home, ".local/share/glintmoor")
log = os.path.join(data, "logs", time.strftime("%m-%d-%Y.log"))
text = e.read(log)
f.check("; working directory: /home/player; installed mode; config.ini: /home/player/.config/glintmoor/config.ini; "
        "art: /usr/share/glintmoor; logs: /home/player/.local/share/glintmoor/logs; "
        "map cache: /home/player/.cache/glintmoor;" in text, "the log names installed mode and the XDG folders:\n" +
        text[:2000])
f.check("not found; wrote the built-in defaults to it" in text, "the first start writes config.ini")
f.check("FATAL" not in text and "ERROR" not in text, "no errors in the log:\n" + text[-3000:])
f.check(text.count("Game closed normally") == 2, "both clients end normally")
cfg = os.path.join(home, ".config/glintmoor/config.ini")
f.check("[client]" in e.read(cfg), "config.ini is in ~/.config/glintmoor")
f.check(os.path.isdir(os.path.join(home, ".cache/glintmoor")), "the map cache is in ~/.cache/glintmoor")
shots = sorted(os.listdir(os.path.join(data, "screenshots"))) if os.path.isdir(os.path.join(data, "screenshots")) \
    else []
f.check(len(shots) == 2, "two screenshots in ~/.local/share/glintmoor/screenshots: %r" % shots)
artefacts = os.path.join(BUILD_DIR, "test-artefacts")
os.makedirs(artefacts, exist_ok=True)
for shot, name in zip(shots, ("package_browser.png", "package_joined.png")):
    shutil.copy(os.path.join(data, "screenshots", shot), os.path.join(artefacts, name))
uid = int(in_root("id -u player", root).stdout.strip() or -1)
f.check(os.stat(cfg).st_uid == uid and os.stat(log).st_uid == uid, "the player's files are the player's")
f.check(sorted(n for n in os.listdir(home) if n.startswith(".") and not n.startswith(".bash") and n != ".profile")
        == [".cache", ".config", ".local"], "nothing else lands in the home folder: %r" % os.listdir(home))

# An upgrade keeps the player's settings; removing the package keeps every file of the player's.
with open(cfg, "a") as fh:
    fh.write("; the player's own line\n")
kept = {p: open(p, "rb").read() for p in (cfg, log)}
r = in_root("dpkg -i /tmp/%s" % later[0], root, network=False)
f.check(r.returncode == 0, "the later package installs over this one:\n" + r.stdout[-2000:] + r.stderr[-2000:])
f.check(in_root("dpkg-query -W -f '${Version}' glintmoor", root).stdout == version + "+1", "the upgrade took")
f.check(open(cfg, "rb").read() == kept[cfg], "the upgrade keeps config.ini as it was")
r = in_root("apt-get purge -y -q glintmoor", root, network=False)
f.check(r.returncode == 0, "apt-get purge removes the package:\n" + r.stdout[-2000:] + r.stderr[-2000:])
f.check(not os.path.exists(os.path.join(root, "usr/bin/glintmoor")), "the programs are gone")
f.check(not os.path.exists(os.path.join(root, "usr/share/glintmoor")), "the art is gone")
f.check("qbl" not in e.read(mime), "the qbl:// handler is gone")
for p, bytes_before in kept.items():
    f.check(os.path.exists(p) and open(p, "rb").read() == bytes_before, "removing leaves %s" % p)
f.check(len(os.listdir(os.path.join(data, "screenshots"))) == 2, "removing leaves the screenshots")
print("the whole check took %.0f s" % (time.time() - started))
if not f.items:
    shutil.rmtree(root, ignore_errors=True)
f.finish()

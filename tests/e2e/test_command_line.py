"""The command line: --help, arguments that are not addresses, unusable addresses, a first start."""
import os
import subprocess

import gm_e2e as e

f = e.Failures()


def run_client(args, cwd, timeout=60):
    return subprocess.run([e.CLIENT, *args], cwd=cwd, capture_output=True, text=True, timeout=timeout,
                          stdin=subprocess.DEVNULL)


# --help needs neither a display nor a runtime folder, and leaves the folder as it was.
empty = os.path.join(e.fresh_run_dir(), "elsewhere")
os.mkdir(empty)
r = run_client(["--help"], empty)
f.check(r.returncode == 0, "--help exits 0 (got %d)" % r.returncode)
lines = [l for l in r.stdout.splitlines() if l.strip()]
f.check(len(lines) == 14, "--help prints the usage and the folders on stdout: %r" % lines)
f.check(r.stderr == "", "--help says nothing on stderr: %r" % r.stderr)
name = e.CLIENT
if len(lines) == 14:
    # Plain lines, the program as it was called, the address column aligned under the first line's.
    f.check(lines[0] == "Usage: %s                     [server browser]" % name, lines[0])
    f.check(lines[1] == "       %s -qbl://<ip>:<port>  [custom address]" % name, lines[1])
    f.check(lines[2] == "       %s qbl://<ip>:<port>   [a qbl:// link]" % name, lines[2])
    f.check(lines[3] == "       %s --demo FILE         [play a recorded game]" % name, lines[3])
    f.check(lines[4] == "       %s --portable ...      [every file in the working directory]" % name, lines[4])
    # Started outside a runnable folder, the build's program uses the run folder beside its bin/.
    run_dir = os.path.realpath(e.RUN_DIR)
    f.check(lines[5].startswith("Files (portable mode;"), lines[5])
    f.check(lines[6] == "  config.ini: %s/config.ini" % run_dir, lines[6])
    f.check(lines[7] == "  art: %s" % run_dir, lines[7])
    f.check(lines[8] == "  logs: %s/logs" % run_dir, lines[8])
r = run_client(["--portable", "--help"], empty)
f.check("  config.ini: %s/config.ini" % os.path.realpath(empty) in r.stdout.splitlines(),
        "--portable keeps the files in the working directory: %r" % r.stdout)
f.check(os.listdir(empty) == [], "--help writes nothing")

# Not an address at all: nothing is tried, nothing is written, the usage follows.
for args in ([""], ["-h"], ["garbage"], ["127.0.0.1:32887"], ["-qbl://127.0.0.1:1abc"], ["-qbl://:5"], ["qbl://:5"]):
    r = run_client(args, empty)
    f.check(r.returncode == 2, "%r exits 2 (got %d)" % (args, r.returncode))
    f.check("Unknown argument" in r.stderr and "Usage: " in r.stderr, "%r says why: %r" % (args, r.stderr))
    f.check("Connection failed" not in r.stderr, "%r tries no connection" % args)
f.check(os.listdir(empty) == [], "an unknown argument writes nothing")

e.need_display()
# Started outside a runnable folder, the client takes the one the build laid out beside its program:
# its art is found, nothing is written where it was started, and a demo named from there is looked
# for there.
r = run_client(["--demo", "no-such.gmdemo"], empty)
f.check(r.returncode == 1, "a missing demo exits 1 (got %d)" % r.returncode)
f.check("failed to open" not in r.stderr, "the art is found from elsewhere: %s" % r.stderr[-400:])
f.check("Could not open no-such.gmdemo" in r.stderr,
        "the demo is looked for where it was named: %s" % r.stderr[-400:])
f.check(os.listdir(empty) == [], "nothing is written where the client was started")

run = e.fresh_run_dir()
for address in ("-qbl://127.0.0.1:1", "qbl://127.0.0.1:1", "qbl://127.0.0.1:1/"):
    r = run_client([address], run)
    f.check(r.returncode == 1, "%s: an address nobody answers exits 1 (got %d)" % (address, r.returncode))
    f.check("Error: Connection failed (use --help for instructions)" in r.stderr, "%s: it reports the failure" % address)

# A first start without config.ini writes the built-in defaults and runs.
run = e.fresh_run_dir()
os.remove(os.path.join(run, "config.ini"))
r = run_client(["-qbl://127.0.0.1:1"], run)
f.check("failed to open" not in r.stderr, "a missing config.ini is not fatal: %s" % r.stderr[-400:])
f.check(r.returncode == 1 and "Connection failed" in r.stderr, "it runs as far as the connection")
written = e.read(os.path.join(run, "config.ini"))
f.check("[client]" in written and "vsync" in written and "[controls]" in written, "config.ini holds the defaults")
f.finish()

"""The command line: --help, unusable addresses, an empty argument."""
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
lines = [l for l in r.stderr.splitlines() if l.strip()]
f.check(len(lines) == 2, "--help prints two lines: %r" % lines)
if len(lines) == 2:
    f.check(lines[0].endswith(": Usage: client                     [server browser]"), lines[0])
    f.check(lines[1].endswith(":        client -qbl://<ip>:<port>  [custom address]"), lines[1])
f.check(os.listdir(empty) == [], "--help writes nothing")

e.need_display()
for args in (["-qbl://127.0.0.1:1"], [""], ["not-an-address"]):
    run = e.fresh_run_dir()
    r = run_client(args, run)
    f.check(r.returncode == 1, "%r exits 1 (got %d)" % (args, r.returncode))
    f.check("Error: Connection failed (use --help for instructions)" in r.stderr, "%r reports the failure" % args)
f.finish()

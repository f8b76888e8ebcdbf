"""The real client in an empty copy of the runtime folder: folders, log, input, clean exit."""
import os
import re
import signal
import time

import gm_e2e as e

e.need_display()
run = e.fresh_run_dir()
f = e.Failures()

client = e.Client(run)
log = e.log_path(run)
f.check(e.wait_for(lambda: "Version:" in e.read(log)), "the log reaches the OpenGL lines")
win = client.window()
f.check(win is not None, "the window appears")

if win:
    # Keys bound and unbound, typing, mouse movement, every button and the wheel.
    e.xdotool("windowfocus", "--sync", win)
    e.xdotool("mousemove", "--window", win, "400", "300")
    e.xdotool("mousemove_relative", "--", "25", "-10")
    for button in ("1", "2", "3", "4", "5", "8", "9"):
        e.xdotool("click", button)
    e.xdotool("key", "w", "k", "v", "Tab", "m", "m", "Return", "BackSpace")
    e.xdotool("keydown", "shift")
    e.xdotool("type", "--delay", "5", "Hello, glintmoor! \u00e9\u263a")
    e.xdotool("keyup", "shift")
    e.xdotool("windowfocus", "--sync", win)
    e.xdotool("key", "F5")
    time.sleep(1.0)
    f.check(client.proc.poll() is None, "the client survives the synthetic input")
    f.check(e.wait_for(lambda: any(n.endswith(".png") for n in os.listdir(os.path.join(run, "screenshots"))), 10),
            "F5 saves a screenshot")

status = client.stop(signal.SIGTERM)
f.check(status == 0, "SIGTERM ends the client with status 0 (got %r)" % status)

for d in ("logs", "cache", "screenshots", "vxl"):
    f.check(os.path.isdir(os.path.join(run, d)), "creates %s/" % d)

text = e.read(log)
f.check(os.path.isfile(log), "writes logs/MM-DD-YYYY.log")
f.check("Game started!" in text, "logs Game started!")
real = re.escape(os.path.realpath(run))
f.check(re.search(r"INFO  main\.cpp:\d+: Glintmoor 0\.1\.5; arguments: none; working directory: %s; portable mode; "
                  r"config\.ini: %s/config\.ini; art: %s; logs: %s/logs; map cache: %s/cache; screenshots: %s/screenshots; "
                  r"exported maps: %s/vxl; demos: %s/demos; practice maps: %s/practice$" % ((real,) * 9), text, re.M),
        "logs the version, arguments, mode and folders")
f.check(re.search(r"INFO  main\.cpp:\d+: Game closed normally$", text, re.M), "logs the clean exit")
f.check("font texsize" not in text, "map-load noise stays out of the log")
for what in ("Vendor", "Renderer", "Version"):
    f.check(re.search(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d INFO  main\.cpp:\d+: %s: \S" % what, text, re.M),
            "logs the OpenGL %s line" % what)
f.check("FATAL" not in text and "ERROR" not in text, "no errors in the log:\n" + text)
f.finish(keep=None if not f.items else run)

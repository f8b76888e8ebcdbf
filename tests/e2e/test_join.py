"""The real client joins the practice server: map download, the other player, polite disconnect."""
import os
import shutil
import signal
import subprocess
import time

import gm_e2e as e

e.need_display()
run = e.fresh_run_dir()
f = e.Failures()
record = os.path.join(run, "practice-record.txt")

server = subprocess.Popen([os.path.join(e.BIN_DIR, "glintmoor-practice-server"), "--port", "0", "--record", record],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
line = server.stdout.readline().strip()
f.check(line.startswith("listening on 127.0.0.1:"), "the server announces its port: %r" % line)
port = line.rsplit(":", 1)[-1]
script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "practice-server", "scripts",
                      "centre.bot")
bot = subprocess.Popen([os.path.join(e.BIN_DIR, "glintmoor-practice-bot"), "--port", port, "--script", script, "--loop"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
client = None
try:
    client = e.Client(run, ["-qbl://127.0.0.1:" + port])
    log = e.log_path(run)
    f.check(e.wait_for(lambda: "map data was" in e.read(log), 60), "the map arrives")
    f.check(e.wait_for(lambda: "Connection to qbl://127.0.0.1:%s successful" % port in e.read(log), 30),
            "the connection is reported")
    f.check(e.wait_for(lambda: "PracticeBot" in e.read(log), 30), "the second player shows up")
    # The bot walks to the middle of the map, under the overview camera.
    time.sleep(4.0)
    f.check(client.proc.poll() is None, "the client stays connected and running")
    f.check("join" in e.read(record) or "connect id=" in e.read(record), "the server recorded the client")

    win = client.window()
    if win:
        e.xdotool("windowfocus", "--sync", win)
        e.xdotool("key", "F5")
        shots = os.path.join(run, "screenshots")
        f.check(e.wait_for(lambda: any(n.endswith(".png") for n in os.listdir(shots)), 10), "F5 saves a screenshot")
        pngs = sorted(n for n in os.listdir(shots) if n.endswith(".png"))
        if pngs:
            artefacts = os.path.join(os.path.dirname(e.BIN_DIR.rstrip("/")), "test-artefacts")
            os.makedirs(artefacts, exist_ok=True)
            shutil.copy(os.path.join(shots, pngs[-1]), os.path.join(artefacts, "joined_overview.png"))

    status = client.stop(signal.SIGTERM)
    f.check(status == 0, "SIGTERM ends the client with status 0 (got %r)" % status)
    f.check(e.wait_for(lambda: "disconnect id=" in e.read(record), 10), "the server records the polite disconnect")
    text = e.read(log)
    f.check("FATAL" not in text, "no fatal errors:\n" + text[-3000:])
finally:
    if client and client.proc.poll() is None:
        client.stop(signal.SIGKILL)
    e.stop_processes(bot, server)
f.finish(keep=None if not f.items else run)

"""A driver that offers only OpenGL 1.4 still starts, draws and exits cleanly."""
import signal
import time

import gm_e2e as e

e.need_display()
run = e.fresh_run_dir()
f = e.Failures()
client = e.Client(run, env={"MESA_GL_VERSION_OVERRIDE": "1.4"})
log = e.log_path(run)
f.check(e.wait_for(lambda: "Version:" in e.read(log)), "the log reaches the OpenGL lines")
time.sleep(1.0)
f.check(client.proc.poll() is None, "the client keeps running on a GL 1 context")
status = client.stop(signal.SIGINT)
f.check(status == 0, "SIGINT ends the client with status 0 (got %r)" % status)
text = e.read(log)
f.check("Version: 1.4" in text, "the context reports version 1.4:\n" + text)
f.check("FATAL" not in text, "no fatal errors:\n" + text)
f.finish(keep=None if not f.items else run)

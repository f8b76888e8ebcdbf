"""Listening to what the client played: OpenAL's wave driver records the speakers into a WAV file,
and these helpers find where in it a given effect was heard."""
import array
import math
import os
import struct

FRAME = 220  # 5 ms at 44.1 kHz


def wave_driver_env(run_dir):
    """Environment that makes the client's OpenAL record into run_dir/speakers.wav."""
    conf = os.path.join(run_dir, "alsoft.conf")
    recording = os.path.join(run_dir, "speakers.wav")
    with open(conf, "w") as f:
        f.write("[general]\ndrivers = wave\nchannels = stereo\nsample-type = int16\nfrequency = 44100\n"
                "hrtf = false\ndither = false\n[wave]\nfile = %s\n" % recording)
    return {"ALSOFT_CONF": conf, "ALSOFT_DRIVERS": "wave"}, recording


def read_pcm16(path):
    """(channels, rate, samples) of a 16-bit PCM RIFF/WAVE file, plain or extensible."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", "not a WAV file"
    pos, channels, rate, pcm = 12, 0, 0, b""
    while pos + 8 <= len(data):
        kind, size = struct.unpack("<4sI", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + size]
        if kind == b"fmt ":
            tag, channels, rate, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            assert bits == 16, bits
        elif kind == b"data":
            pcm = body
            break
        pos += 8 + size + (size & 1)
    samples = array.array("h")
    samples.frombytes(pcm[:len(pcm) // 2 * 2])
    return channels, rate, samples


def envelope(samples, channels):
    """RMS of every 5 ms of the sum of the channels."""
    out = []
    step = FRAME * channels
    for start in range(0, len(samples) - step + 1, step):
        acc = 0.0
        for i in range(start, start + step, channels):
            v = sum(samples[i:i + channels])
            acc += v * v
        out.append(math.sqrt(acc / FRAME))
    return out


def find(recording_env, template_env, threshold=0.9, min_level=50.0, scale=None):
    """Times (seconds) where a sound with the template's envelope starts: cosine similarity at
    least `threshold`, loud enough to be heard, and rising out of something quieter (so that the
    fading tail of another sound does not count). With `scale` (lo, hi), the recording must also
    be that many times as loud as the template: a sound played at full gain in the middle comes
    out at about 1 to 1.2 (both channels summed). Neighbouring matches count once."""
    n = len(template_env)
    t_norm = math.sqrt(sum(v * v for v in template_env)) or 1.0
    hits, last = [], -10 * n
    for lag in range(0, len(recording_env) - n + 1):
        window = recording_env[lag:lag + n]
        head = max(window[:6])
        if head < min_level:
            continue
        before = recording_env[max(0, lag - 6):lag]
        if before and max(before) > 0.5 * head:
            continue
        w_norm = math.sqrt(sum(v * v for v in window))
        if w_norm == 0:
            continue
        dot = sum(a * b for a, b in zip(window, template_env))
        sim = dot / (w_norm * t_norm)
        if scale and not scale[0] <= dot / (t_norm * t_norm) <= scale[1]:
            continue
        if sim >= threshold:
            if lag - last > n // 2:
                hits.append(lag * FRAME / 44100.0)
            last = lag
    return hits


def effect_envelope(run_dir, name, frames=None):
    channels, _, samples = read_pcm16(os.path.join(run_dir, "wav", name + ".wav"))
    env = envelope(samples, channels)
    return env[:frames] if frames else env


class Session:
    """A practice server, bots on scripts, and the client joined to it with its speakers recorded.
    Times are seconds since the test saw the sound device open, the recording's own clock to
    within the log's polling."""

    def __init__(self, e, f, run, server_args=()):
        import subprocess
        import time
        self.e, self.f, self.run, self._time = e, f, run, time.time
        self._subprocess = subprocess
        self.env, self.recording = wave_driver_env(run)
        self.server = subprocess.Popen(
            [os.path.join(e.BIN_DIR, "glintmoor-practice-server"), "--port", "0", *server_args],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.port = self.server.stdout.readline().strip().rsplit(":", 1)[-1]
        self.bots = []
        self.client = None
        self.opened = None

    def join(self):
        e, f = self.e, self.f
        self.client = e.Client(self.run, ["-qbl://127.0.0.1:" + self.port], env=self.env)
        self.log = e.log_path(self.run)
        f.check(e.wait_for(lambda: "Sound device:" in e.read(self.log), 30), "the wave driver opens as the sound device")
        self.opened = self._time()
        f.check(e.wait_for(lambda: "map data was" in e.read(self.log), 60), "the map arrives")
        return self.now()

    def now(self):
        return self._time() - self.opened

    def bot(self, script):
        p = self._subprocess.Popen([os.path.join(self.e.BIN_DIR, "glintmoor-practice-bot"), "--port", self.port,
                                    "--script", script],
                                   stdout=self._subprocess.DEVNULL, stderr=self._subprocess.DEVNULL)
        self.bots.append(p)
        return p

    def heard(self):
        """Stops the client (which closes the recording) and returns the envelope of what it played."""
        import signal
        status = self.client.stop(signal.SIGTERM)
        self.f.check(status == 0, "the client exits with status 0 (got %r)" % status)
        text = self.e.read(self.log)
        self.f.check("FATAL" not in text, "no fatal errors:\n" + text[-2000:])
        channels, rate, self.samples = read_pcm16(self.recording)
        self.f.check(channels == 2 and rate == 44100, "a stereo 44.1 kHz recording (%d, %d)" % (channels, rate))
        return envelope(self.samples, channels)

    def close(self):
        import signal
        if self.client and self.client.proc.poll() is None:
            self.client.stop(signal.SIGKILL)
        for p in self.bots + [self.server]:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(10)
                except self._subprocess.TimeoutExpired:
                    p.kill()

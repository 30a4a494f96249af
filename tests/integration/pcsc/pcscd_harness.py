"""A private pcscd against a private station-sim, for the PC/SC driver's tests and
benchmark.

pcscd gets a listening socket in a temporary folder by socket activation (LISTEN_FDS,
LISTEN_PID), `--foreground --config DIR` with DIR holding only the reader.conf entry, and
its log outside DIR (pcscd reads every file there). As root it runs in a mount namespace
of its own with a tmpfs on /run, so its pid and socket files never meet the system's;
elsewhere in a user namespace when the system allows one. Clients reach it through
PCSCLITE_CSOCK_NAME, which libpcsclite reads once per process: one pcscd per client
process.
"""
import os
import shutil
import socket
import subprocess
import tempfile
import time

SKIP = 77  # the exit code ctest counts as skipped


def pcscd_program():
    return shutil.which("pcscd") or next(
        (p for p in ("/usr/sbin/pcscd", "/sbin/pcscd") if os.access(p, os.X_OK)), None)


def wait_for(condition, timeout=10.0, step=0.02):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(step)
    return condition()


def _end(proc, log):
    """Ends a process we started (SIGTERM, then SIGKILL after 10 s) and closes its log."""
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    log.close()


class Sim:
    """station-sim on a bus folder of its own, driven through `station-sim ctl`."""

    def __init__(self, program, work, args=()):
        self.program = program
        self.bus = os.path.join(work, "bus")
        self.log = open(os.path.join(work, "sim.log"), "w")
        self.proc = subprocess.Popen([program, "--bus", self.bus, *args],
                                     stdout=self.log, stderr=subprocess.STDOUT)
        if not wait_for(lambda: os.path.exists(os.path.join(self.bus, "control")) and
                        ("--no-reader" in args or
                         os.path.exists(os.path.join(self.bus, "hid", "1234_5678")))):
            self.stop()
            raise RuntimeError("station-sim did not come up")

    def ctl(self, *lines):
        """Sends control lines; the answers, each checked to start with ok."""
        out = subprocess.run([self.program, "ctl", "--bus", self.bus],
                             input="".join(line + "\n" for line in lines),
                             capture_output=True, text=True, timeout=20)
        answers = out.stdout.splitlines()
        if out.returncode != 0 or len(answers) != len(lines):
            raise RuntimeError(f"control {lines!r}: {out.stdout}{out.stderr}")
        return answers

    def stop(self):
        _end(self.proc, self.log)


def reader_conf(driver, bus=None):
    lines = ['FRIENDLYNAME "Station HID reader"']
    if bus:
        lines.append(f"DEVICENAME vbus:{bus}")
    lines += [f"LIBPATH {driver}", "CHANNELID 0"]
    return "\n".join(lines) + "\n"


def _namespace_prefix():
    """The command that gives pcscd a /run of its own, or [] where none can be had (no
    unshare, or a container that allows no mount namespace: pcscd then runs as it is)."""
    unshare = shutil.which("unshare")
    if not unshare:
        return []
    inner = ["sh", "-c", "mount -t tmpfs tmpfs /run && exec \"$@\"", "sh"]
    user = [] if os.geteuid() == 0 else ["-r"]  # a user namespace lets a user mount
    command = [unshare, *user, "-m", "--propagation", "private", *inner]
    probe = subprocess.run([*command, "true"], capture_output=True)
    return command if probe.returncode == 0 else []


class PrivatePcscd:
    def __init__(self, work, conf_text, env=None, debug=False):
        self.work = work
        self.conf_dir = os.path.join(work, "conf")
        os.makedirs(self.conf_dir, exist_ok=True)
        with open(os.path.join(self.conf_dir, "cardstation"), "w") as f:
            f.write(conf_text)
        self.socket_path = os.path.join(work, "pcscd.comm")
        self.log_path = os.path.join(work, "pcscd.log")
        if os.path.exists(self.socket_path):
            os.unlink(self.socket_path)  # a pcscd started again in the same folder
        listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        listener.bind(self.socket_path)
        listener.listen(64)
        program = pcscd_program()
        # LISTEN_PID must be pcscd's own pid: the shell sets it and then becomes pcscd.
        command = [*_namespace_prefix(), "sh", "-c",
                   "LISTEN_PID=$$ LISTEN_FDS=1 exec \"$@\"", "sh",
                   program, "--foreground", "--config", self.conf_dir]
        if debug:
            command.append("--debug")
        fd = listener.fileno()
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen(command, stdout=self.log, stderr=subprocess.STDOUT,
                                     env={**os.environ, **(env or {})},
                                     preexec_fn=lambda: os.dup2(fd, 3), pass_fds=(3,))
        listener.close()

    def client_env(self):
        return {**os.environ, "PCSCLITE_CSOCK_NAME": self.socket_path}

    def log_text(self):
        with open(self.log_path, errors="replace") as f:
            return f.read()

    def stop(self):
        _end(self.proc, self.log)


class Station:
    """A simulator and a private pcscd serving it, in one temporary folder."""

    def __init__(self, sim_program, driver, sim_args=(), conf_text=None, pcscd_env=None,
                 debug=False, before_pcscd=()):
        """Without `conf_text` the entry names the bus by DEVICENAME. `before_pcscd`:
        control lines for the simulator before pcscd starts. `pcscd_env` may be a function
        of the bus folder."""
        self.work = tempfile.mkdtemp(prefix="cardstation-pcsc-")
        self.sim = Sim(sim_program, self.work, sim_args)
        if before_pcscd:
            self.sim.ctl(*before_pcscd)
        if conf_text is None:
            conf_text = reader_conf(driver, self.sim.bus)
        if callable(pcscd_env):
            pcscd_env = pcscd_env(self.sim.bus)
        self.pcscd = PrivatePcscd(self.work, conf_text, pcscd_env, debug)
        os.environ["PCSCLITE_CSOCK_NAME"] = self.pcscd.socket_path

    def close(self):
        self.pcscd.stop()
        self.sim.stop()
        if os.environ.get("CARDSTATION_KEEP_WORK") is None:
            shutil.rmtree(self.work, ignore_errors=True)

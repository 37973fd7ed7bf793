#!/usr/bin/env python3
"""Start-up time and idle memory of Lumenfold next to a bare WebKitGTK window.

Both programs open the same page from a loopback HTTP server that this script runs. The page
reports its `load` event with a request for /loaded, so the time from process start to load
finished is taken without touching either program. Five seconds after the load, the proportional
set size (PSS) of the program and its WebKit web and network processes is summed from
/proc/<pid>/smaps_rollup, and their distinct physical pages are counted beside it. The two
programs take turns under one fresh Xvfb, each in a home of its own that is kept from the warm-up
run on (or made afresh for every run); run.sh wraps this script in its own D-Bus session.
"""

import argparse
import array
import http.server
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

IDENTIFIER = "com.corvantis.lumenfold"
WINDOW_SIZE = (1180, 820)
LOAD_TIMEOUT_S = 30.0

# A page with a little of everything a first page usually has: styled text, a form, an inline
# image and a script. Its load event is the mark; the beacon goes to the page's own origin.
HOST_PAGE = """<!doctype html>
<html lang="en"><head><meta charset="utf-8"><title>Start-up test host</title>
<style>
body { font: 15px/1.5 sans-serif; margin: 0; display: grid; place-items: center; height: 100vh;
       background: linear-gradient(160deg, #f4f6fb, #dde4f3); }
main { width: 360px; padding: 32px; border-radius: 12px; background: #fff;
       box-shadow: 0 8px 24px rgba(20, 30, 60, .15); }
input, button { width: 100%; box-sizing: border-box; padding: 8px; margin-top: 8px; }
</style></head>
<body><main>
<h1>Test host</h1>
<p>This page stands in for a host's web app while start-up is measured.</p>
<svg width="48" height="48" viewBox="0 0 48 48"><circle cx="24" cy="24" r="20" fill="#4a6fd8"/></svg>
<input placeholder="Address"><button>Connect</button>
</main>
<script>
addEventListener("load", () => {
  fetch("/loaded?href=" + encodeURIComponent(location.href), { cache: "no-store" });
});
</script>
</body></html>
"""


class HostServer:
    """The loopback test host: serves the page and /public-config.json, records /loaded."""

    def __init__(self):
        self.lock = threading.Lock()
        self.cond = threading.Condition(self.lock)
        self.events = []  # (monotonic time, path)
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def send_body(self, status, content_type, body):
                data = body.encode("utf-8")
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(data)))
                self.send_header("Cache-Control", "no-store")
                self.end_headers()
                self.wfile.write(data)

            def do_GET(self):
                now = time.monotonic()
                path = self.path.split("?", 1)[0]
                with owner.cond:
                    owner.events.append((now, path))
                    owner.cond.notify_all()
                if path == "/public-config.json":
                    self.send_body(200, "application/json", json.dumps({"resource": True}))
                elif path == "/loaded":
                    self.send_body(200, "text/plain", "ok")
                elif path in ("/", "/index.html"):
                    self.send_body(200, "text/html; charset=utf-8", HOST_PAGE)
                else:
                    self.send_body(404, "text/plain", "not found")

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    @property
    def origin(self):
        return "http://127.0.0.1:%d" % self.port

    def reset(self):
        with self.cond:
            self.events = []

    def wait_for(self, path, deadline, alive=lambda: True):
        """Time of the first request for `path`, or None once the deadline has passed or
        `alive` says the program that should send it has ended."""
        with self.cond:
            while True:
                for when, seen in self.events:
                    if seen == path:
                        return when
                left = deadline - time.monotonic()
                if left <= 0 or not alive():
                    return None
                self.cond.wait(min(left, 0.1))

    def first(self, path):
        with self.cond:
            for when, seen in self.events:
                if seen == path:
                    return when
        return None

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def start_xvfb():
    """A fresh X server on a display number it picks itself."""
    read_end, write_end = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-noreset", "-nolisten", "tcp",
         "-screen", "0", "1920x1080x24"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 64)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        proc.kill()
        raise RuntimeError("Xvfb did not report a display")
    return proc, ":" + number.decode().strip()


# ---- the process tree and its memory -------------------------------------------------------------

def read_stat(pid):
    """(name, parent pid, start time in ticks) of a process, or None when it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            text = f.read()
    except OSError:
        return None
    name = text[text.index("(") + 1:text.rindex(")")]
    fields = text[text.rindex(")") + 2:].split()
    return name, int(fields[1]), int(fields[19])


def descendants(root):
    """Every living process below `root`: {pid: (name, start time)}."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = read_stat(int(entry))
            if stat:
                children.setdefault(stat[1], []).append((int(entry), stat[0], stat[2]))
    found = {}
    todo = [root]
    while todo:
        for pid, name, start in children.get(todo.pop(), []):
            found[pid] = (name, start)
            todo.append(pid)
    return found


CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User plus system CPU time a process has used so far, or 0 when it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def pss_kib(pid):
    """The proportional set size of a process in KiB, or None when it is gone."""
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")
PFN_MASK = (1 << 55) - 1


def resident_ranges(pid):
    """The address ranges of a process's mappings that hold at least one resident page."""
    found = []
    current = None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            head = line.split(" ", 1)[0]
            if "-" in head and not head.endswith(":"):
                low, high = head.split("-")
                current = (int(low, 16), int(high, 16))
            elif line.startswith("Rss:") and current:
                if int(line.split()[1]) > 0:
                    found.append(current)
                current = None
    return found


def alone_kib(pids):
    """The memory of a group of processes as if nothing else ran: its distinct physical pages.

    Summed PSS counts a library page that some unrelated program on the machine also maps at a
    fraction, so it moves with whatever else runs at the time (here by up to a third). Counting
    the group's distinct page frames from /proc/<pid>/pagemap gives what PSS would sum to if the
    group ran alone. The page frames are visible only with CAP_SYS_ADMIN; without it the answer
    is None."""
    frames = set()
    present = 0
    try:
        for pid in pids:
            with open("/proc/%d/pagemap" % pid, "rb") as f:
                for low, high in resident_ranges(pid):
                    f.seek(low // PAGE_SIZE * 8)
                    entries = array.array("Q")
                    entries.frombytes(f.read((high - low) // PAGE_SIZE * 8))
                    for entry in entries:
                        if entry >> 63:
                            present += 1
                            frames.add(entry & PFN_MASK)
    except OSError:
        return None
    frames.discard(0)
    if present and not frames:
        return None
    return len(frames) * PAGE_SIZE // 1024


def exe_name(pid, fallback):
    try:
        return os.path.basename(os.readlink("/proc/%d/exe" % pid))
    except OSError:
        return fallback


def classify(name):
    if name.startswith("WebKitWebProces") or name == "WebKitWebProcess":
        return "web"
    if name.startswith("WebKitNetworkPr") or name == "WebKitNetworkProcess":
        return "network"
    return "other"


def stop_tree(proc, tree):
    """Ends the program, then whatever of its tree outlived it (only the processes seen in it)."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    deadline = time.monotonic() + 3
    for pid, (name, start) in tree.items():
        while True:
            stat = read_stat(pid)
            if not stat or stat[2] != start:
                break
            if time.monotonic() > deadline:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
                break
            time.sleep(0.05)


# ---- one run ------------------------------------------------------------------------------------

def make_profile(root):
    """A home with its own XDG folders under `root`, made when missing; the runtime folder is
    private, as a session's is."""
    dirs = {}
    for key, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                     ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "runtime"),
                     ("XDG_STATE_HOME", "state")):
        path = os.path.join(root, sub)
        os.makedirs(path, mode=0o700, exist_ok=True)
        os.chmod(path, 0o700)
        dirs[key] = path
    return dirs


def run_once(kind, binary, root, server, display, idle_s, extra_env):
    """Starts one program in the profile at `root`, waits for its page load and the idle time,
    measures and ends it."""
    env = dict(os.environ)
    env.update(make_profile(root))
    env["DISPLAY"] = display
    env.pop("WAYLAND_DISPLAY", None)
    env.update(extra_env)
    if kind == "lumenfold":
        folder = os.path.join(env["XDG_CONFIG_HOME"], IDENTIFIER)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "hosts.json"), "w") as f:
            json.dump({"current": server.origin, "hosts": [server.origin]}, f, indent=2)
        argv = [binary]
    else:
        argv = [binary, server.origin + "/", os.path.join(root, "webview")]
    log_path = os.path.join(root, "output.log")
    server.reset()
    with open(log_path, "wb") as log:
        start = time.monotonic()
        proc = subprocess.Popen(argv, env=env, cwd=env["HOME"], stdout=log,
                                stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        tree = {}
        try:
            loaded = server.wait_for("/loaded", start + LOAD_TIMEOUT_S,
                                     lambda: proc.poll() is None)
            tree.update(descendants(proc.pid))
            cpu = cpu_seconds(proc.pid) + sum(cpu_seconds(pid) for pid in tree)
            if loaded is None or proc.poll() is not None:
                raise RuntimeError(failure_text(kind, proc, log_path))
            page = server.first("/")
            time.sleep(idle_s)
            if proc.poll() is not None:
                raise RuntimeError(failure_text(kind, proc, log_path))
            tree.update(descendants(proc.pid))
            memory = {"ui": pss_kib(proc.pid) or 0, "web": 0, "network": 0, "other": 0}
            names = []
            group = [proc.pid]
            for pid, (name, _) in sorted(tree.items()):
                pss = pss_kib(pid)
                if pss is None:
                    continue
                full = exe_name(pid, name)
                part = classify(full)
                memory[part] += pss
                if part != "other":
                    group.append(pid)
                names.append("%s %.0f" % (full, pss / 1024))
            alone = alone_kib(group)
            return {
                "page": (page - start) if page else float("nan"),
                "loaded": loaded - start,
                "cpu": cpu,
                "pss": memory,
                "alone": alone,
                "procs": names,
            }
        finally:
            stop_tree(proc, tree)


def not_plain(folder, names):
    """The sockets and other special files of a profile, which a copy of it leaves out."""
    return [n for n in names
            if not (os.path.isdir(os.path.join(folder, n)) or os.path.isfile(os.path.join(folder, n))
                    or os.path.islink(os.path.join(folder, n)))]


def failure_text(kind, proc, log_path):
    state = "ended with %s" % proc.returncode if proc.poll() is not None else "still running"
    try:
        with open(log_path, "rb") as f:
            tail = f.read()[-2000:].decode("utf-8", "replace")
    except OSError:
        tail = ""
    return "%s did not report its page load (%s). Its output ends with:\n%s" % (kind, state, tail)


# ---- report -------------------------------------------------------------------------------------

def mib(kib):
    return kib / 1024.0


def fmt_mib(kib):
    return "n/a" if kib is None else "%.1f" % mib(kib)


def web_total(r):
    return r["pss"]["ui"] + r["pss"]["web"] + r["pss"]["network"]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--app", required=True, help="the built lumenfold program")
    parser.add_argument("--minimal", required=True, help="the built bench_minimal_webview")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--warmup", type=int, default=1, help="unreported runs of each first")
    parser.add_argument("--idle", type=float, default=5.0, help="seconds idle before PSS is read")
    parser.add_argument("--no-compositing", action="store_true",
                        help="run both with WEBKIT_DISABLE_COMPOSITING_MODE=1")
    parser.add_argument("--fresh-profile", action="store_true",
                        help="a new profile for every run (a first start) instead of one kept "
                             "per program from the warm-up on")
    parser.add_argument("--keep", help="copy each run's profile and output into this folder")
    parser.add_argument("--verbose", action="store_true", help="print every run")
    parser.add_argument("--report-fd", type=int,
                        help="write the report to this file descriptor instead of standard output")
    args = parser.parse_args()
    if args.report_fd is not None:
        # The session's daemons share standard output; the report gets a channel of its own.
        sys.stdout = os.fdopen(args.report_fd, "w", buffering=1)
    args.app = os.path.abspath(args.app)
    args.minimal = os.path.abspath(args.minimal)

    extra_env = {"WEBKIT_DISABLE_COMPOSITING_MODE": "1"} if args.no_compositing else {}
    xvfb, display = start_xvfb()
    server = HostServer()
    results = {"minimal": [], "lumenfold": []}
    binaries = {"minimal": args.minimal, "lumenfold": args.app}
    scratch = tempfile.mkdtemp(prefix="lf-startbench-")
    try:
        for i in range(args.warmup + args.runs):
            order = ("lumenfold", "minimal") if i % 2 == 0 else ("minimal", "lumenfold")
            for kind in order:
                # A kept profile is a user's everyday start: caches, shader cache and the
                # program's own files are there from the warm-up run.
                root = os.path.join(scratch, "%s-%d" % (kind, i) if args.fresh_profile else kind)
                try:
                    r = run_once(kind, binaries[kind], root, server, display, args.idle, extra_env)
                finally:
                    if args.keep:
                        shutil.copytree(root, os.path.join(args.keep, "%s-%d" % (kind, i)),
                                        symlinks=True, ignore=not_plain, dirs_exist_ok=True)
                    if args.fresh_profile:
                        shutil.rmtree(root, ignore_errors=True)
                if i >= args.warmup:
                    results[kind].append(r)
                if args.verbose:
                    print("%s run %d%s: page requested %.3f s, loaded %.3f s, CPU %.2f s, "
                          "PSS %.1f MiB, alone %s MiB (UI %.0f, %s)" % (
                              kind, i + 1 - args.warmup, " (warm-up)" if i < args.warmup else "",
                              r["page"], r["loaded"], r["cpu"], mib(web_total(r)),
                              fmt_mib(r["alone"]),
                              mib(r["pss"]["ui"]), ", ".join(r["procs"])), flush=True)
    except RuntimeError as error:
        # Standard output: run.sh keeps the session's own chatter on standard error out of sight.
        print(error, flush=True)
        return 1
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
        server.close()
        xvfb.terminate()
        xvfb.wait()

    def med(kind, pick):
        values = [pick(r) for r in results[kind]]
        return None if None in values else statistics.median(values)

    def paired(pick):
        """The median over the rounds of lumenfold's figure over the minimal program's figure of
        the same round: the two ran seconds apart, so load that other work puts on the machine
        weighs on both and cancels out better than in a ratio of the two medians."""
        values = [pick(a) / pick(b) for a, b in zip(results["lumenfold"], results["minimal"])
                  if pick(a) is not None and pick(b)]
        return statistics.median(values) if values else None

    rows = {}
    for kind in ("minimal", "lumenfold"):
        rows[kind] = {
            "page": med(kind, lambda r: r["page"]),
            "loaded": med(kind, lambda r: r["loaded"]),
            "cpu": med(kind, lambda r: r["cpu"]),
            "pss": med(kind, web_total),
            "ui": med(kind, lambda r: r["pss"]["ui"]),
            "web": med(kind, lambda r: r["pss"]["web"]),
            "network": med(kind, lambda r: r["pss"]["network"]),
            "other": med(kind, lambda r: r["pss"]["other"]),
            "alone": med(kind, lambda r: r["alone"]),
        }

    mode = "compositing off" if args.no_compositing else "default compositing"
    profile = "fresh profile each run" if args.fresh_profile else "profile kept from warm-up"
    print("Start-up benchmark: %d rounds, medians; %s; %s; memory read after %.0f s idle" % (
        args.runs, mode, profile, args.idle))
    print("load average of the machine at the end: %s" % " ".join(
        "%.2f" % v for v in os.getloadavg()))
    line = "%-10s %9s %7s %6s | %7s %6s %6s %8s %6s | %6s"
    print(line % ("program", "page req", "loaded", "CPU", "PSS", "UI", "web", "network", "other",
                  "alone"))
    print(line % ("", "s", "s", "s", "MiB", "MiB", "MiB", "MiB", "MiB", "MiB"))
    for kind, row in rows.items():
        print("%-10s %9.3f %7.3f %6.2f | %7.1f %6.1f %6.1f %8.1f %6.1f | %6s" % (
            kind, row["page"], row["loaded"], row["cpu"], mib(row["pss"]), mib(row["ui"]),
            mib(row["web"]), mib(row["network"]), mib(row["other"]), fmt_mib(row["alone"])))

    def verdict(ratio):
        return "met" if ratio <= 1.2 else "MISSED"

    time_ratio = paired(lambda r: r["loaded"])
    pss_ratio = paired(web_total)
    alone_ratio = paired(lambda r: r["alone"])
    memory_ratio = alone_ratio if alone_ratio is not None else pss_ratio
    print("ratios lumenfold / minimal (median over the rounds):")
    print("  time, start to load finished:    %.2f  target <= 1.20: %s" % (
        time_ratio, verdict(time_ratio)))
    print("  memory, PSS after idle (alone):  %.2f  target <= 1.20: %s" % (
        memory_ratio, verdict(memory_ratio)))
    print("  memory, PSS as measured:         %.2f" % pss_ratio)
    print("  CPU time up to load finished:    %.2f" % paired(lambda r: r["cpu"]))
    print("PSS: the program with its WebKitWebProcess and WebKitNetworkProcess children ('other',")
    print("any further child, is left out). 'alone': the distinct physical pages of the same")
    print("processes, which is what their PSS sums to when no other program shares a page with")
    print("them. PSS as measured moves with whatever else runs on the machine, so the target is")
    print("checked on 'alone' (on PSS as measured where page frames cannot be read).")
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Drives the real vesk-gui the way a screen reader would.

A Session starts a private X server and a private D-Bus session with the
accessibility bus, then launches the program with configuration and runtime
folders of its own; leaving the `with` block stops every process it started,
also after a failure, a time-out or SIGTERM. Widgets are found by role and
accessible name, pressed through their Action interface and read through the
Table interface; keys go through xdotool where no accessible action reaches.

One Session per process: the accessibility library binds to the D-Bus session
it first sees, so it is imported only once the session exists.
"""

import contextlib
import ctypes
import fcntl
import importlib.util
import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import traceback

SKIP_CODE = 77

# Controls a screen reader user operates; each must carry a name.
CONTROL_ROLES = (
    "ROLE_PUSH_BUTTON",
    "ROLE_TOGGLE_BUTTON",
    "ROLE_CHECK_BOX",
    "ROLE_RADIO_BUTTON",
    "ROLE_COMBO_BOX",
    "ROLE_SLIDER",
    "ROLE_SPIN_BUTTON",
    "ROLE_TEXT",
    "ROLE_ENTRY",
    "ROLE_PASSWORD_TEXT",
)

APP_NAME = "vesk-gui"
# Far above the numbers other X server searches start from.
X_FIRST = 200
# Below ctest's 60 s, so our own clean-up runs before ctest kills us.
DEFAULT_BUDGET_S = 50


class Failure(Exception):
    """A journey step did not hold; the text says what was expected."""


class Skip(Exception):
    """The journey cannot run here yet; the text says why."""


class _Stopped(BaseException):
    """Raised from signal handlers; a BaseException so journeys cannot swallow it."""


def _atspi():
    import pyatspi  # binds to the D-Bus session in the environment at first use

    return pyatspi


def _role(name):
    return getattr(_atspi(), name)


# Processes ------------------------------------------------------------------


class _Proc:
    """A child in a process group of its own; its log goes to a file."""

    def __init__(self, name, argv, env, log_dir, pass_fds=()):
        self.name = name
        self.log_path = os.path.join(log_dir, name + ".log")
        with open(self.log_path, "wb") as log:
            # setpriv: the child dies with the harness even when the harness is
            # killed outright and no clean-up of ours runs.
            self.popen = subprocess.Popen(
                ["setpriv", "--pdeathsig", "KILL", "--", *argv],
                env=env,
                stdin=subprocess.DEVNULL,
                stdout=log,
                stderr=log,
                pass_fds=pass_fds,
                start_new_session=True,
            )
        self.pgid = self.popen.pid

    def alive(self):
        return self.popen.poll() is None

    def stop(self, grace_s=5.0):
        """SIGTERM to the group, SIGKILL after grace_s; returns the exit code."""
        for sig, wait_s in ((signal.SIGTERM, grace_s), (signal.SIGKILL, 5.0)):
            with contextlib.suppress(ProcessLookupError):
                os.killpg(self.pgid, sig)
            try:
                self.popen.wait(timeout=wait_s)
                break
            except subprocess.TimeoutExpired:
                continue
        # Whatever is left of the group (a leader that exited first).
        with contextlib.suppress(ProcessLookupError):
            os.killpg(self.pgid, signal.SIGKILL)
        return self.popen.returncode

    def log_tail(self, lines=20):
        try:
            with open(self.log_path, errors="replace") as f:
                return "".join(f.readlines()[-lines:])
        except OSError:
            return ""


def _read_line_from_fd(fd, timeout_s, what):
    """Reads up to a newline from fd, giving up after timeout_s."""
    data = b""
    deadline = time.monotonic() + timeout_s
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise Failure(f"{what} did not start within {timeout_s:.0f} s")
        chunk = os.read(fd, 256)
        if not chunk:
            raise Failure(f"{what} exited before it was ready")
        data += chunk
    return data.decode().strip()


def _marked_pids(root):
    """Pids of the processes of the run in root: those whose environment carries its mark."""
    needle = f"VESK_E2E_RUN={root}".encode() + b"\0"
    pids = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit() or int(entry) == os.getpid():
            continue
        try:
            with open(f"/proc/{entry}/environ", "rb") as f:
                if needle in f.read():
                    pids.append(int(entry))
        except OSError:
            continue
    return pids


def _sweep(root):
    """Ends what is left of the run in root and removes its folder.

    Reaches the processes the buses started (the accessibility bus and
    registry, activated services), which are in no process group of ours.
    """
    for sig in (signal.SIGTERM, signal.SIGKILL):
        pids = _marked_pids(root)
        for pid in pids:
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, sig)
        deadline = time.monotonic() + 3
        while pids and time.monotonic() < deadline:
            pids = [p for p in pids if os.path.exists(f"/proc/{p}") and not _zombie(p)]
            time.sleep(0.05)
        if not pids:
            break
    if os.environ.get("VESK_E2E_KEEP"):
        sys.stderr.write(f"kept {root}\n")
    else:
        shutil.rmtree(root, ignore_errors=True)


# Polling --------------------------------------------------------------------


def wait_for(predicate, timeout=10.0, what="condition", interval=0.1):
    """Polls predicate until it returns a truthy value, which is returned.

    Exceptions from the accessibility library count as "not yet": a widget
    can vanish between finding and reading it. Raises Failure naming what
    after timeout seconds.
    """
    deadline = time.monotonic() + timeout
    last_error = None
    while True:
        try:
            value = predicate()
            if value:
                return value
        except (Failure, Skip):
            raise
        except Exception as e:  # a D-Bus error while the tree changes
            last_error = e
        if time.monotonic() >= deadline:
            extra = f" (last error: {type(last_error).__name__}: {last_error})" if last_error else ""
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what}{extra}")
        time.sleep(interval)


def wait_stable(read, settle=1.0, timeout=10.0, what="a value to settle", interval=0.1):
    """Polls read() until it returns the same value for settle seconds; returns that value."""
    deadline = time.monotonic() + timeout
    last, since = object(), time.monotonic()
    while True:
        try:
            value = read()
        except (Failure, Skip):
            raise
        except Exception:  # as in wait_for
            value = object()
        now = time.monotonic()
        if value != last:
            last, since = value, now
        elif now - since >= settle:
            return value
        if now >= deadline:
            raise Failure(f"timed out after {timeout:.0f} s waiting for {what} (last: {last!r})")
        time.sleep(interval)


# The accessibility tree -----------------------------------------------------


def walk(root):
    """Yields every node under root (root first), depth first in child order."""
    stack = [root]
    while stack:
        node = stack.pop()
        yield node
        try:
            kids = [node.getChildAtIndex(i) for i in range(node.childCount)]
        except Exception:  # a node gone while walking
            continue
        stack.extend(k for k in reversed(kids) if k is not None)


def role_of(node):
    try:
        return node.getRole()
    except Exception:
        return None


def describe(node):
    """A short path for messages: the role and name of node and its named ancestors."""
    parts = []
    n = node
    while n is not None and len(parts) < 6:
        try:
            if role_of(n) == _role("ROLE_APPLICATION"):
                break
            label = n.getRoleName()
            if n.name:
                label += f" {n.name!r}"
            parts.append(label)
            n = n.parent
        except Exception:
            break
    return " < ".join(parts) or "?"


def tree_text(root):
    """The tree under root as indented "role 'name'" lines, for reading a failure."""
    lines = []

    def visit(node, depth):
        lines.append("  " * depth + f"{node.getRoleName()} {node.name!r}")
        for i in range(node.childCount):
            kid = node.getChildAtIndex(i)
            if kid is not None:
                visit(kid, depth + 1)

    visit(root, 0)
    return "\n".join(lines)


def find_all(root, role, name=None):
    """Nodes under root with the role (a pyatspi ROLE_* name) and, if given, the exact name."""
    want = _role(role)
    out = []
    for n in walk(root):
        if role_of(n) == want and (name is None or n.name == name):
            out.append(n)
    return out


def find(root, role, name=None):
    """The first node under root with the role and name, or None."""
    found = find_all(root, role, name)
    return found[0] if found else None


def unnamed_controls(root):
    """Descriptions of the showing or enabled controls under root whose name is empty."""
    roles = {_role(r) for r in CONTROL_ROLES}
    out = []
    for n in walk(root):
        if role_of(n) not in roles:
            continue
        # The editor inside a combo box or spin box is named by its owner.
        parent_role = role_of(n.parent) if n.parent is not None else None
        if role_of(n) == _role("ROLE_TEXT") and parent_role in (_role("ROLE_COMBO_BOX"), _role("ROLE_SPIN_BUTTON")):
            continue
        if not (n.name or "").strip():
            out.append(describe(n))
    return out


def press(node, opens_modal=False):
    """Runs the node's press (or first) action, as a screen reader user would.

    opens_modal: the action opens a modal dialog, whose event loop holds
    the reply back until it closes; the missing reply is then no error.
    """
    try:
        action = node.queryAction()
    except NotImplementedError as e:
        raise Failure(f"{describe(node)} has no actions") from e
    names = [action.getName(i).lower() for i in range(action.nActions)]
    if not names:
        raise Failure(f"{describe(node)} has no actions")
    for wanted in ("press", "click", "activate", "toggle"):
        if wanted in names:
            index = names.index(wanted)
            break
    else:
        index = 0
    try:
        done = action.doAction(index)
    except Exception as e:  # GLib.Error, from a module imported late
        if opens_modal and "did not receive a reply" in str(e).lower():
            return
        raise
    if not done:
        raise Failure(f"{describe(node)} refused action {names[index]!r}")


def _cell_text(cell):
    if cell is None:
        return ""
    if cell.name:
        return cell.name
    try:
        text = cell.queryText()
        return text.getText(0, text.characterCount)
    except NotImplementedError:
        return ""


def table_size(table):
    t = table.queryTable()
    return t.nRows, t.nColumns


def headers(table):
    """The column header texts of a table, in column order."""
    t = table.queryTable()
    out = []
    for c in range(t.nColumns):
        header = t.getColumnHeader(c)
        out.append(_cell_text(header) if header is not None else t.getColumnDescription(c))
    return out


def select_row(table, row):
    """Makes row the table's only selected row, as a click on it would."""
    t = table.queryTable()
    for r in t.getSelectedRows():
        t.removeRowSelection(r)
    if not t.addRowSelection(row):
        raise Failure(f"{describe(table)} refused to select row {row}")


def enabled(node):
    try:
        states = node.getState()
    except Exception:
        return False
    return states.contains(_role("STATE_ENABLED")) and states.contains(_role("STATE_SENSITIVE"))


def table_rows(table):
    """The cell texts of a table, one list per row."""
    t = table.queryTable()
    return [[_cell_text(t.getAccessibleAt(r, c)) for c in range(t.nColumns)] for r in range(t.nRows)]


# The session ----------------------------------------------------------------


class Session:
    """A private X server and D-Bus session with the accessibility bus, for the program.

    binary: path of vesk-gui; env: extra variables for the program. Use as a
    context manager, then launch(); after that, .app is the program's
    accessible application and .frame its main window. Files a journey
    prepares go under path(...), which the session removes.
    """

    def __init__(self, binary, env=None, budget_s=None, window_name="vesk"):
        self.binary = os.path.abspath(binary)
        self.extra_env = dict(env or {})
        self.budget_s = budget_s or float(os.environ.get("VESK_E2E_BUDGET", DEFAULT_BUDGET_S))
        self.window_name = window_name
        self.procs = []
        self.app_proc = None
        self.app = None
        self.frame = None
        self.root = None
        self.exit_code = None
        self.launches = 0
        self._watchdog = None

    # Folders and processes

    def __enter__(self):
        if not os.access(self.binary, os.X_OK):
            raise Failure(f"no program at {self.binary}")
        self._old_handlers = {s: signal.signal(s, self._on_signal) for s in (signal.SIGTERM, signal.SIGINT, signal.SIGALRM)}
        signal.alarm(int(self.budget_s))
        _become_subreaper()
        self.root = tempfile.mkdtemp(prefix="vesk-e2e-")
        # Sweeps the run once the pipe to us closes: after our own clean-up,
        # or when we are killed outright (SIGKILL, ctest's time-out). Past
        # the budget it kills us itself: a call stuck inside the accessibility
        # library never returns to our own alarm.
        self._watchdog = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), "--watchdog", self.root, str(os.getpid()), str(self.budget_s + 5)],
            stdin=subprocess.PIPE,
            stdout=subprocess.DEVNULL,
            start_new_session=True,
        )
        try:
            self._start()
        except BaseException:
            self._stop_all()
            raise
        return self

    def __exit__(self, exc_type, exc, tb):
        if exc is not None and not isinstance(exc, Skip) and self.app_log().strip():
            sys.stderr.write(f"--- vesk-gui log (last lines) ---\n{self.app_log()}--- end of log ---\n")
        self._stop_all()
        return False

    def _on_signal(self, signum, _frame):
        if signum == signal.SIGALRM:
            raise _Stopped(f"the journey ran past its budget of {self.budget_s:.0f} s")
        raise _Stopped(f"stopped by signal {signal.Signals(signum).name}")

    def path(self, *parts):
        """A path inside this session's private temporary folder."""
        return os.path.join(self.root, *parts)

    def _start(self):
        for d in ("config", "logs", "home"):
            os.makedirs(self.path(d))
        os.makedirs(self.path("runtime"), mode=0o700)
        os.chmod(self.path("runtime"), 0o700)  # whatever the umask

        base = {
            k: v
            for k, v in os.environ.items()
            if not k.startswith(("DBUS_", "AT_SPI", "QT_", "XDG_", "WAYLAND_", "GTK_", "LC_"))
            and k not in ("DISPLAY", "LANGUAGE")
        }
        base.update(
            # Marks every process of this run, also those started by the buses.
            VESK_E2E_RUN=self.root,
            # Journeys find widgets by their English names.
            LANG="C.UTF-8",
            XDG_CONFIG_HOME=self.path("config"),
            XDG_RUNTIME_DIR=self.path("runtime"),
            XDG_CACHE_HOME=self.path("home", "cache"),
            XDG_DATA_HOME=self.path("home", "data"),
        )

        base["DISPLAY"] = self._start_x(base)
        bus = ["dbus-daemon", "--session", "--nofork", "--nopidfile"]
        base["DBUS_SESSION_BUS_ADDRESS"] = self._spawn_ready("dbus", lambda fd: [*bus, f"--print-address={fd}"], base)

        self._spawn("atspi", [_atspi_launcher(), "--launch-immediately"], base)
        wait_for(lambda: _a11y_bus_ready(base), 15, "the accessibility bus")

        # The harness itself talks to this session from here on.
        for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "VESK_E2E_RUN"):
            os.environ[k] = base[k]
        self.env = base

    def launch(self, *args):
        """Starts the program with args and waits for its main window on the accessibility bus."""
        if self.app_proc is not None and self.app_proc.alive():
            raise Failure("the program is already running")
        env = dict(self.env)
        env.update(QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
        # Under the GTK theme, GTK's own bridge would register the process a
        # second time under the same name, and flood us with its events.
        env.update(NO_AT_BRIDGE="1")
        env.update(self.extra_env)
        self.launches += 1
        self.app_proc = self._spawn(f"vesk-gui-{self.launches}", [self.binary, *args], env)
        self.exit_code = None

        self.app = wait_for(self._find_app, 20, f"the program to register as {APP_NAME!r} on the accessibility bus")
        # No event loop runs here to keep a cache current: read everything live.
        with contextlib.suppress(Exception):
            self.app.set_cache_mask(_cache_none())
        self.frame = wait_for(
            lambda: find(self.app, "ROLE_FRAME", self.window_name), 20, f"the frame {self.window_name!r}"
        )
        return self.frame

    def _start_x(self, env):
        """Starts an X server on a display no other run uses; returns its name (":N").

        Not Xvfb's own search (-displayfd alone): two servers searching at
        the same moment can unlink each other's socket, and other suites
        search from 0 (xvfb-run from 99). Runs of this harness take turns
        choosing a free number from X_FIRST up under a lock.
        """
        with open("/tmp/.vesk-e2e-display.lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            for n in range(X_FIRST, X_FIRST + 200):
                if not _display_free(n):
                    continue
                # -noreset: otherwise the server resets whenever its last client
                # leaves (the probe below, the bus launcher), and a client
                # connecting meanwhile is turned away.
                argv = ["Xvfb", f":{n}", "-noreset", "-screen", "0", "1400x900x24", "-nolisten", "tcp", "-displayfd"]
                try:
                    display = ":" + self._spawn_ready(f"xvfb-{n}", lambda fd, argv=argv: [*argv, str(fd)], env)
                except Failure:
                    continue  # taken after all, by a server outside this harness
                probe = dict(env, DISPLAY=display)
                wait_for(lambda: _x_answers(probe), 5, f"X display {display} to take a client")
                return display
        raise Failure(f"no free X display from :{X_FIRST} on; see {self.path('logs')}")

    def _spawn_ready(self, name, argv_for_fd, env, timeout_s=15):
        """Starts a server that writes one line to a file descriptor once it is ready; returns that line."""
        rd, wr = os.pipe()
        try:
            self._spawn(name, argv_for_fd(wr), env, pass_fds=(wr,))
        finally:
            os.close(wr)
        try:
            return _read_line_from_fd(rd, timeout_s, name)
        finally:
            os.close(rd)

    def _spawn(self, name, argv, env, pass_fds=()):
        proc = _Proc(name, argv, env, self.path("logs"), pass_fds=pass_fds)
        self.procs.append(proc)
        return proc

    def _find_app(self):
        if not self.app_proc.alive():
            raise Failure(f"vesk-gui exited with {self.app_proc.popen.returncode} at start:\n{self.app_proc.log_tail()}")
        desktop = _atspi().Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            # The process id tells this launch from an earlier one still leaving.
            if a is not None and a.name == APP_NAME and a.get_process_id() == self.app_proc.popen.pid:
                return a
        return None

    def _stop_all(self):
        signal.alarm(0)
        try:
            for proc in reversed(self.procs):
                proc.stop(grace_s=2.0)
        finally:
            if self._watchdog is not None:
                self._watchdog.stdin.close()  # it sweeps now
                with contextlib.suppress(subprocess.TimeoutExpired):
                    self._watchdog.wait(timeout=20)
            _reap_orphans()
            for s, h in getattr(self, "_old_handlers", {}).items():
                signal.signal(s, h)

    # Steps

    def find(self, role, name=None, root=None):
        return find(root or self.frame, role, name)

    def wait_find(self, role, name=None, root=None, timeout=10.0):
        label = f"{role[5:].lower().replace('_', ' ')} {name!r}" if name else role
        return wait_for(lambda: find(root or self.frame, role, name), timeout, label)

    def quit_with_sigterm(self, timeout=10.0):
        """Asks the program to quit as the session manager would; fails unless it exits with 0."""
        self.app_proc.popen.send_signal(signal.SIGTERM)
        try:
            self.exit_code = self.app_proc.popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired as e:
            raise Failure(f"vesk-gui did not exit within {timeout:.0f} s of SIGTERM") from e
        if self.exit_code != 0:
            raise Failure(f"vesk-gui exited with {self.exit_code} after SIGTERM")

    def wait_listing(self, table, timeout=20.0):
        """Waits for a first row in the file table; an empty table is a failure, with the reason when the
        program exited or stopped answering (stuck opening a FIFO, say)."""
        try:
            wait_for(lambda: table_size(table)[0] > 0, timeout, "a first row in the file list")
        except Failure:
            if not self.app_proc.alive():
                raise Failure(f"vesk-gui exited with {self.app_proc.popen.returncode}") from None
            if not self.responsive():
                raise Failure("the file list stayed empty and the program stopped answering") from None
            raise

    def press_when_enabled(self, role, name, timeout=10.0, opens_modal=False):
        """Presses the control once it exists and is enabled (see press)."""

        def ready():
            node = find(self.frame, role, name)
            return node if node is not None and enabled(node) else None

        press(wait_for(ready, timeout, f"{name!r} to be enabled"), opens_modal)

    def responsive(self):
        """Whether the program still answers on the accessibility bus (its GUI thread is not stuck)."""
        try:
            return self.frame.name == self.window_name
        except Exception:  # a time-out comes back as a D-Bus error
            return False

    def app_log(self):
        return self.app_proc.log_tail(40) if self.app_proc else ""

    def visible_windows(self):
        """Ids of the program's mapped top-level X windows (its main window, open dialogs)."""
        done = subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--pid", str(self.app_proc.popen.pid)],
            env=self.env,
            capture_output=True,
            text=True,
            timeout=10,
            check=False,
        )
        return set(done.stdout.split())  # xdotool exits 1 when none match

    def window_id(self):
        out = self._xdotool("search", "--sync", "--limit", "1", "--pid", str(self.app_proc.popen.pid), "--name", f"^{self.window_name}$")
        return out.split()[0]

    def focus(self, wid=None):
        """Gives a window (the main one by default) the keyboard focus; there is no window manager to do it."""
        wid = wid or self.window_id()
        self._xdotool("windowraise", wid)
        self._xdotool("windowfocus", "--sync", wid)
        return wid

    def type_text(self, text, window=None):
        self.focus(window)
        self._xdotool("type", "--delay", "20", "--", text)

    def key(self, *keys, window=None):
        """Sends key combinations in xdotool's spelling (e.g. "ctrl+a", "Return") to a window, the main one by default."""
        self.focus(window)
        self._xdotool("key", "--delay", "20", "--", *keys)

    def _xdotool(self, *args):
        try:
            done = subprocess.run(
                ["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=10, check=False
            )
        except subprocess.TimeoutExpired as e:
            raise Failure(f"xdotool {' '.join(args)} hung") from e
        if done.returncode != 0:
            raise Failure(f"xdotool {' '.join(args)} failed: {done.stderr.strip()}")
        return done.stdout


def _become_subreaper():
    """Orphans of our children (the accessibility bus, its registry) become ours to reap."""
    pr_set_child_subreaper = 36
    ctypes.CDLL(None, use_errno=True).prctl(pr_set_child_subreaper, 1, 0, 0, 0)


def _reap_orphans():
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def _zombie(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return False


def _cache_none():
    from gi.repository import Atspi  # only once the session exists, as pyatspi

    return Atspi.Cache.NONE


def _atspi_launcher():
    for p in ("/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"):
        if os.access(p, os.X_OK):
            return p
    raise Skip("at-spi-bus-launcher is not installed (package at-spi2-core)")


def _display_free(n):
    """No server holds display n: no lock file, and no one listening on its socket.

    A socket left by a server that was killed outright takes no connection;
    the next server on that number replaces it.
    """
    if os.path.exists(f"/tmp/.X{n}-lock"):
        return False
    path = f"/tmp/.X11-unix/X{n}"
    if not os.path.exists(path):
        return True
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as sock:
        try:
            sock.connect(path)
        except OSError:
            return True
    return False


def _x_answers(env):
    done = subprocess.run(["xdotool", "getdisplaygeometry"], env=env, capture_output=True, timeout=5, check=False)
    return done.returncode == 0


def _a11y_bus_ready(env):
    done = subprocess.run(
        [
            "dbus-send",
            "--session",
            "--print-reply",
            "--reply-timeout=2000",
            "--dest=org.a11y.Bus",
            "/org/a11y/bus",
            "org.a11y.Bus.GetAddress",
        ],
        env=env,
        capture_output=True,
        timeout=5,
        check=False,
    )
    return done.returncode == 0 and b"unix:" in done.stdout


# Journeys -------------------------------------------------------------------


def missing_tools():
    """What this machine lacks to run a journey at all."""
    missing = [t for t in ("Xvfb", "dbus-daemon", "dbus-send", "xdotool", "setpriv") if shutil.which(t) is None]
    if importlib.util.find_spec("pyatspi") is None:
        missing.append("pyatspi (python3-pyatspi)")
    return missing


def binary_from_args():
    """The program's path: the first argument, else $VESK_GUI."""
    path = sys.argv[1] if len(sys.argv) > 1 else os.environ.get("VESK_GUI", "")
    if not path:
        raise Failure("name the vesk-gui binary as the first argument or in VESK_GUI")
    return path


def corpus_dir():
    """The shared test images: $VESK_TEST_DATA/corpus, else the shared folder beside the repository."""
    data = os.environ.get("VESK_TEST_DATA")
    if data:
        return os.path.join(data, "corpus")
    repo = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    beside = os.path.join(os.path.dirname(repo), "shared", "corpus")
    return beside if os.path.isdir(beside) else "/work/shared/corpus"


def combo_text(combo):
    """The entry a combo box shows: Qt gives it as the combo box's name."""
    return combo.name


def labelled_combo(s, label, root=None):
    """The combo box a label names (its buddy): found by the labelled-by relation, in the main window or
    under root (a dialog: the whole application)."""

    def look():
        for node in find_all(root or s.frame, "ROLE_COMBO_BOX"):
            for relation in node.getRelationSet():
                if relation.getRelationType() != _atspi().RELATION_LABELLED_BY:
                    continue
                if any(relation.getTarget(i).name == label for i in range(relation.getNTargets())):
                    return node
        return None

    return wait_for(look, 10, f"the combo box labelled {label!r}")


def choose(s, combo, text):
    """Opens the combo box's list through its accessibility action, then types the entry (Qt's keyboard
    search) and confirms it, as a keyboard user would."""
    main = wait_for(s.visible_windows, 10, "the main window on the display")
    action = combo.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "ShowMenu" not in names:
        raise Failure(f"the combo box showing {combo.name!r} cannot open its list (actions {names})")
    action.doAction(names.index("ShowMenu"))
    popup = sorted(wait_for(lambda: s.visible_windows() - main, 10, "the combo box's list"))[0]
    s.type_text(text, window=popup)
    s.key("Return", window=popup)
    wait_for(lambda: combo_text(combo) == text, 10, f"the combo box to show {text!r}")


def copy_corpus(folder, names):
    """Copies the named test images into folder; skips the journey when there are no test images."""
    corpus = corpus_dir()
    if not os.path.isdir(corpus):
        raise Skip(f"no test images at {corpus} (set VESK_TEST_DATA)")
    os.makedirs(folder, exist_ok=True)
    for name in names:
        src = os.path.join(corpus, name)
        if not os.path.isfile(src):
            raise Failure(f"test image missing: {src}")
        shutil.copyfile(src, os.path.join(folder, name))


def run(journey):
    """Runs journey() and turns its outcome into an exit code and one closing line."""
    name = os.path.splitext(os.path.basename(sys.argv[0]))[0]
    missing = missing_tools()
    if missing:
        print(f"SKIP: {name}: missing {', '.join(missing)}")
        sys.exit(SKIP_CODE)
    try:
        journey()
    except Skip as e:
        print(f"SKIP: {name}: {e}")
        sys.exit(SKIP_CODE)
    except (Failure, _Stopped) as e:
        print(f"FAIL: {name}: {e}", file=sys.stderr)
        sys.exit(1)
    except Exception as e:  # an unresponsive program surfaces as a D-Bus error
        traceback.print_exc()
        print(f"FAIL: {name}: {type(e).__name__}: {e}", file=sys.stderr)
        sys.exit(1)
    print(f"PASS: {name}")
    sys.exit(0)


def _watchdog_main(root, harness_pid, budget_s):
    # The harness holds the other end of our stdin; EOF means it is done or gone.
    deadline = time.monotonic() + budget_s
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            sys.stderr.write(f"FAIL: the journey hung past {budget_s:.0f} s; stopped\n")
            with contextlib.suppress(ProcessLookupError):
                os.kill(harness_pid, signal.SIGKILL)
            break
        if select.select([sys.stdin], [], [], left)[0] and not os.read(sys.stdin.fileno(), 4096):
            break
    _sweep(root)


if __name__ == "__main__" and sys.argv[1:2] == ["--watchdog"]:
    _watchdog_main(sys.argv[2], int(sys.argv[3]), float(sys.argv[4]))

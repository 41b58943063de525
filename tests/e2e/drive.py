"""Operates the real logout window as a person would and checks what it shows.

Run by run_e2e.sh inside a D-Bus session on a virtual screen, with Debian's own
/usr/bin/python3 (pyatspi is a Debian package). The pointer and the keyboard go through
xdotool; what the window shows (captions, boxes, the grid's cells) is read through the
accessibility interface; what the database holds is read over a connection of its own
with isql-fb.

    drive.py window|signals|grid|alive|unreachable|endings|presses --program P --profile INI --database ADDRESS --work DIR

P reads its profile from INI; ADDRESS is the database the profile is to name; DIR takes
the program's output.

    drive.py demo --program P --profile INI --database ADDRESS --work DIR --screenshot PNG

connects and lists with the profile as it is, saves a screenshot of the listed users to
PNG and ends the program (for scripts/demo).
"""

import argparse
import contextlib
import os
import signal
import socket
import subprocess
import sys
import time

import pyatspi
from gi.repository import Atspi, GLib
from Xlib import X
from Xlib import display as xdisplay
from Xlib.protocol import event as xevent

WINDOW_TITLE = "ログアウト処理"
BOX_TITLE = "Tarnwick"
USER = "SYSDBA"
PASSWORD = "plumbtide"
# Generous bounds for a loaded 2-core machine; nothing here measures speed.
WAIT = 15.0


class Failure(Exception):
    """The test has failed; the message says what was expected and what was seen."""


class Transient(Exception):
    """What was read was caught half-way through a change; poll() reads again."""


STARTED = time.monotonic()


def step(text):
    print(f"e2e: [{time.monotonic() - STARTED:5.1f} s] {text}", flush=True)


def pump_events():
    """Hands the accessibility events that have arrived to their listeners."""
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def poll(what, probe, timeout=WAIT, explain=None):
    """Calls probe() until it returns something true; fails naming `what` after timeout.

    explain() describes what was seen instead, for the failure message."""
    deadline = time.monotonic() + timeout
    error = None
    while True:
        try:
            result = probe()
            if result:
                return result
        except (GLib.Error, Transient) as e:  # the window changed under the call
            error = e
        pump_events()
        if time.monotonic() > deadline:
            seen = ""
            if explain is not None:
                try:
                    seen = f"; saw: {explain()}"
                except (GLib.Error, Transient) as e:
                    seen = f"; could not look: {e}"
            if error is not None:
                seen += f"; last error: {error}"
            raise Failure(f"no {what} within {timeout:.0f} s{seen}")
        time.sleep(0.05)


def xdotool(*args):
    # xdotool matches a Japanese window title only in the C locale.
    env = dict(os.environ, LC_ALL="C")
    done = subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True)
    if done.returncode != 0:
        raise Failure(f"xdotool {' '.join(args)} failed: {done.stderr.strip()}")
    return done.stdout


class Database:
    """The test database, read over a connection of its own."""

    def __init__(self, address):
        self.address = address

    def query(self, sql):
        script = f"set heading off;\n{sql};\n"
        done = subprocess.run(
            ["isql-fb", "-q", "-ch", "UTF8", "-user", USER, "-password", PASSWORD,
             self.address], input=script, capture_output=True, text=True)
        if done.returncode != 0 or done.stderr.strip():
            raise Failure(f"isql-fb failed on {sql!r}: {done.stderr.strip()}")
        return [line.strip() for line in done.stdout.splitlines() if line.strip()]

    def users(self):
        """user_name -> (name, user_log_in) as the grid shows them (NULL as empty)."""
        rows = self.query("select user_name || '|' || coalesce(name, '') || '|' ||"
                          " coalesce(user_log_in, '') from USER_REGISTRY")
        result = {}
        for row in rows:
            user, name, state = row.split("|")
            result[user] = (name, state)
        return result

    def attachments_of(self, pid):
        return int(self.query("select count(*) from MON$ATTACHMENTS"
                              f" where MON$REMOTE_PID = {pid}")[0])


class Program:
    """One run of the program and the window it shows."""

    def __init__(self, path, log_path):
        env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        self.log_path = log_path
        self.log = open(log_path, "w")
        self.process = subprocess.Popen([path], env=env, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        self.pid = self.process.pid
        try:
            # On a loaded machine, a program started right after another ended has been
            # seen to take over 15 s to be listed on the accessibility bus.
            self.app = poll("accessible application of the program", self._find_app,
                            timeout=3 * WAIT, explain=self._output)
            # Every read goes to the program: a cached caption would hide a change.
            self.app.set_cache_mask(Atspi.Cache.NONE)
            self.window = poll(f"window titled {WINDOW_TITLE!r}", self._find_window,
                               explain=self._output)
            # This run's window: one of a run that has just ended may still be listed.
            self.x_window = poll(f"X window titled {WINDOW_TITLE!r}",
                                 lambda: self._x_window(WINDOW_TITLE, self.pid))
        except Failure:
            if self.process.poll() is None:
                step(f"the program is not ready; its threads:\n{thread_stacks(self.pid)}")
            self.kill()
            raise
        except BaseException:
            self.kill()
            raise

    def _output(self):
        if not self.log.closed:
            self.log.flush()
        with open(self.log_path) as f:
            return f.read().strip() or "(no output)"

    def _find_app(self):
        if self.process.poll() is not None:
            raise Failure(f"the program ended with {self.process.returncode}: "
                          f"{self._output()}")
        for app in pyatspi.Registry.getDesktop(0):
            try:
                if app is not None and app.get_process_id() == self.pid:
                    return app
            except GLib.Error:  # an earlier run that is gone but still listed
                continue
        return None

    def _top_levels(self):
        return [child for child in self.app if child is not None]

    def _find_window(self):
        for child in self._top_levels():
            if child.name == WINDOW_TITLE:
                return child
        return None

    @staticmethod
    def _x_window(title, pid=None):
        owner = ["--pid", str(pid)] if pid is not None else []
        try:
            found = xdotool("search", "--onlyvisible", *owner, "--name", f"^{title}$").split()
        except Failure:  # xdotool fails a search that finds nothing
            return None
        return found[0] if found else None

    # --- reading -----------------------------------------------------------------------

    def control(self, name):
        """The control with accessible name `name`, looked up anew on every call."""

        def find(node):
            for child in node:
                if child is None:
                    continue
                if child.name == name:
                    return child
                if child.getRole() != pyatspi.ROLE_TABLE:  # cells are not controls
                    found = find(child)
                    if found is not None:
                        return found
            return None

        found = find(self.window)
        if found is None:
            raise Failure(f"the window has no control named {name!r}")
        return found

    def enabled(self, name):
        return self.control(name).getState().contains(pyatspi.STATE_ENABLED)

    def text(self, name):
        text = self.control(name).queryText()
        return text.getText(0, text.characterCount)

    def box(self):
        """(title, text) of the message box on screen, or None."""
        for child in self._top_levels():
            if child.getRole() in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG):
                labels = [c.name for c in child if c is not None and
                          c.getRole() == pyatspi.ROLE_LABEL and c.name]
                return child.name, "\n".join(labels)
        return None

    def grid(self):
        """The grid's header captions and rows, each row a tuple of shown texts."""
        table = self.control("DBGrid1").queryTable()

        def name(cell):
            if cell is None:  # the rows changed between counting and reading them
                raise Transient("a grid cell vanished while being read")
            return cell.name

        headers = [name(table.getColumnHeader(c)) for c in range(table.nColumns)]
        rows = [tuple(name(table.getAccessibleAt(r, c)) for c in range(table.nColumns))
                for r in range(table.nRows)]
        return headers, rows

    # --- operating ---------------------------------------------------------------------

    def click(self, name):
        """Clicks the middle of the control as it sits on the screen."""
        self._click_on(self.control(name))

    def click_cell(self, row, column):
        """Clicks the middle of a grid cell, making its row the current one."""
        cell = self.control("DBGrid1").queryTable().getAccessibleAt(row, column)
        if cell is None:
            raise Failure(f"the grid has no cell ({row}, {column})")
        self._click_on(cell)

    def keys(self, *keys):
        """Presses keys (xdotool names, e.g. ctrl+Delete) in the window, one by one."""
        xdotool("windowfocus", "--sync", self.x_window)
        for key in keys:
            xdotool("key", key)

    def require_alive(self, after):
        if self.process.poll() is not None:
            raise Failure(f"the program ended with {self.process.returncode} after {after}: "
                          f"{self._output()}")

    def _click_on(self, accessible):
        extents = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        x = extents.x + extents.width // 2
        y = extents.y + extents.height // 2
        location = xdotool("getmouselocation", "--shell")
        # --sync waits for the pointer to move, which it does not when it is there already.
        if f"X={x}\nY={y}\n" not in location:
            xdotool("mousemove", "--sync", str(x), str(y))
        xdotool("click", "1")

    def type(self, text):
        # The keys go to the window with the focus; a person looks at the window first.
        xdotool("windowfocus", "--sync", self.x_window)
        xdotool("type", "--delay", "20", text)

    def expect_box(self, text):
        """Waits for a box saying `text` and answers it with Enter."""
        title, shown = poll(f"message box saying {text!r}", self.box,
                            explain=lambda: f"no box; program output: {self._output()}")
        if (title, shown) != (BOX_TITLE, text):
            raise Failure(f"expected a box {BOX_TITLE!r} saying {text!r}, "
                          f"got {title!r} saying {shown!r}")
        box_window = poll("X window of the message box", lambda: self._x_window(BOX_TITLE))
        xdotool("windowfocus", "--sync", box_window)
        xdotool("key", "Return")
        poll("message box to close after Enter", lambda: self.box() is None)

    def expect_no_box(self):
        shown = self.box()
        if shown is not None:
            raise Failure(f"unexpected box {shown[0]!r} saying {shown[1]!r}")

    def signal(self, number):
        self.process.send_signal(number)

    def wait_end(self, why):
        """Waits for the program to end on its own; returns its exit status."""
        poll(f"end of the program {why}", lambda: self.process.poll() is not None,
             explain=lambda: "it is still running")
        self.log.close()
        return self.process.returncode

    def end_with_end_button(self):
        """Clicks 終了 and waits for the program to end with status 0."""
        self.click("終了")
        status = self.wait_end("after 終了")
        if status != 0:
            raise Failure(f"the program ended with status {status} after 終了")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.log.close()


def write_profile(path, database, extra=""):
    with open(path, "w", encoding="utf-8") as f:
        f.write(f"[FBDOCUMENTCONNECTION]\nDatabase={database}\n"
                f"User_Name={USER}\nPassword={PASSWORD}\n{extra}")


class WindowManager:
    """What a desktop's window manager sends a window: the liveness ping (_NET_WM_PING,
    answered to the root window) and the close box's request (WM_DELETE_WINDOW)."""

    def __init__(self, x_window):
        self.display = xdisplay.Display()
        self.root = self.display.screen().root
        # The program answers a ping to the root window, for whoever listens there.
        self.root.change_attributes(event_mask=X.StructureNotifyMask)
        self.window = self.display.create_resource_object("window", int(x_window))
        self.protocols = self.display.intern_atom("WM_PROTOCOLS")
        self.ping_atom = self.display.intern_atom("_NET_WM_PING")
        self.delete_atom = self.display.intern_atom("WM_DELETE_WINDOW")
        self.sent = {}      # ping number -> when it was sent
        self.answered = {}  # ping number -> seconds until the answer
        self.pings = 0

    def _send(self, protocol, stamp):
        message = xevent.ClientMessage(
            window=self.window, client_type=self.protocols,
            data=(32, [protocol, stamp, self.window.id, 0, 0]))
        self.window.send_event(message, event_mask=0)
        self.display.flush()

    def ping(self):
        self.pings += 1
        self.sent[self.pings] = time.monotonic()
        self._send(self.ping_atom, self.pings)

    def collect(self):
        while self.display.pending_events():
            message = self.display.next_event()
            if message.type != X.ClientMessage or message.client_type != self.protocols:
                continue
            _, data = message.data
            if data[0] == self.ping_atom and data[1] in self.sent:
                self.answered.setdefault(data[1], time.monotonic() - self.sent[data[1]])

    def ping_while(self, condition, every=0.5, limit=WAIT):
        """Pings at once, then every `every` seconds while condition() holds; returns the
        numbers of the pings sent."""
        first = self.pings + 1
        deadline = time.monotonic() + limit
        while True:
            if time.monotonic() > deadline:
                raise Failure(f"still waiting after {limit:.0f} s of pings")
            self.ping()
            next_ping = time.monotonic() + every
            while time.monotonic() < next_ping:
                self.collect()
                time.sleep(0.02)
            if not condition():
                break
        # Late answers still count against the bound below.
        end = time.monotonic() + 1.5
        while time.monotonic() < end:
            self.collect()
            time.sleep(0.02)
        return range(first, self.pings + 1)

    def require_answers(self, pings, bound=1.0):
        late = {n: self.answered.get(n) for n in pings
                if self.answered.get(n) is None or self.answered[n] > bound}
        delays = [round(self.answered[n], 3) for n in pings if n in self.answered]
        step(f"{len(pings)} pings, answered after {delays} s")
        if not pings:
            raise Failure("no ping was sent during the wait")
        if late:
            raise Failure(f"pings not answered within {bound} s: {late}")

    def close_box(self):
        self._send(self.delete_atom, X.CurrentTime)

    def probe(self, wait=1.0):
        """Whether the window is still there and its program answers a ping sent to it."""
        try:
            self.window.get_attributes()
        except Exception as e:  # python-xlib raises the X error's own class
            return f"window {self.window.id:#x} is gone ({type(e).__name__})"
        self.ping()
        number = self.pings
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline and number not in self.answered:
            self.collect()
            time.sleep(0.02)
        answer = "answers" if number in self.answered else "does not answer"
        return f"window {self.window.id:#x} is there and {answer} a ping"


class RowHolder:
    """Another program's transaction holding a user's row with an uncommitted change."""

    def __init__(self, address, user):
        self.process = subprocess.Popen(
            ["isql-fb", "-q", "-user", USER, "-password", PASSWORD, address],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            text=True)
        self.process.stdin.write(
            "set transaction wait;\n"
            f"update USER_REGISTRY set user_log_in = 5 where user_name = '{user}';\n")
        self.process.stdin.flush()

    def release(self):
        if self.process.poll() is None:
            self.process.stdin.write("rollback;\nquit;\n")
            self.process.stdin.close()
            self.process.wait(timeout=WAIT)


def grid_users(program):
    return {row[0]: (row[1], row[2]) for row in program.grid()[1]}


def connect(program, database):
    program.click("①接続")
    program.expect_box("データベースに接続しました")
    poll("database path in the path box", lambda: program.text("DatabaseNameEdit") == database,
         explain=lambda: repr(program.text("DatabaseNameEdit")))


def list_users(program, db):
    program.click("②ユーザー一覧")
    expected = db.users()
    poll("grid showing every user of USER_REGISTRY", lambda: grid_users(program) == expected,
         explain=lambda: f"grid {grid_users(program)} vs database {expected}; "
                         f"box {program.box()}")


def enter_user_name(program, name):
    program.click("EditUserName")
    # A click into the box clears it, ready for the name.
    poll("empty user name box after the click", lambda: program.text("EditUserName") == "",
         explain=lambda: repr(program.text("EditUserName")))
    program.type(name)
    poll(f"user name box reading {name!r}", lambda: program.text("EditUserName") == name,
         explain=lambda: repr(program.text("EditUserName")))


def window_scenario(args, db, work):
    if os.path.exists(args.profile):
        os.remove(args.profile)
    program = Program(args.program, os.path.join(work, "window.log"))
    try:
        step("no profile: ①接続 shows the file it looked for")
        if program.enabled("②ユーザー一覧") or program.enabled("④ログアウト処理"):
            raise Failure("②ユーザー一覧 and ④ログアウト処理 must wait for a connection")
        program.click("①接続")
        program.expect_box(f"ドライバ/接続レジストリファイル '{args.profile}' が見つかりません.")
        if program.text("DatabaseNameEdit") != "" or program.enabled("②ユーザー一覧"):
            raise Failure("a failed connect must leave the window as it was")

        step("profile written: ①接続 connects, ②ユーザー一覧 lists")
        write_profile(args.profile, args.database)
        connect(program, args.database)
        list_users(program, db)
        headers = program.grid()[0]
        if headers != ["ユーザー名", "本名", "ログ状態"]:
            raise Failure(f"grid headers {headers}")

        before = db.users()
        target = next(user for user, (_, state) in sorted(before.items()) if state == "1")
        step(f"④ログアウト処理 for {target}")
        enter_user_name(program, target)
        program.click("④ログアウト処理")
        poll(f"grid showing {target} logged out",
             lambda: grid_users(program).get(target, ("", ""))[1] == "0",
             explain=lambda: f"grid row {grid_users(program).get(target)}; box {program.box()}")
        program.expect_no_box()
        after = db.users()
        expected = dict(before, **{target: (before[target][0], "0")})
        if after != expected:
            raise Failure(f"database after the logout: {after}, expected {expected}")
        if grid_users(program) != after:
            raise Failure(f"grid {grid_users(program)} differs from database {after}")

        step("④ログアウト処理 for an unknown name")
        enter_user_name(program, "nobody")
        program.click("④ログアウト処理")
        program.expect_box("ユーザー名が違います")
        if db.users() != after:
            raise Failure(f"an unknown name changed the database: {db.users()}")

        step("終了 ends the program")
        program.end_with_end_button()
    finally:
        program.kill()


def demo_scenario(args, db, work):
    if not args.screenshot:
        raise Failure("the demo needs --screenshot")
    # Read first: the embedded engine gives the program the database to itself.
    expected = db.users()
    program = Program(args.program, os.path.join(work, "demo.log"))
    try:
        step("①接続, ②ユーザー一覧")
        connect(program, args.database)
        program.click("②ユーザー一覧")
        poll("grid showing every user of USER_REGISTRY",
             lambda: grid_users(program) == expected,
             explain=lambda: f"grid {grid_users(program)}; box {program.box()}")
        program.expect_no_box()
        # The pointer off the buttons, and the picture taken once it stays the same.
        xdotool("mousemove", "0", "0")
        shots = []

        def steady():
            shots.append(subprocess.run(["import", "-window", program.x_window, "png:-"],
                                        capture_output=True, check=True).stdout)
            time.sleep(0.5)
            return len(shots) > 1 and shots[-1] == shots[-2]

        poll("window that stays the same for half a second", steady)
        with open(args.screenshot, "wb") as f:
            f.write(shots[-1])
        step(f"screenshot saved to {args.screenshot}")
        program.end_with_end_button()
    finally:
        program.kill()


SCREEN_READER_EVENTS = (
    "focus:", "object:state-changed", "object:children-changed",
    "object:active-descendant-changed", "object:property-change", "object:selection-changed",
    "object:text-changed", "object:text-caret-moved", "object:visible-data-changed",
    "object:row-inserted", "object:row-deleted", "object:model-changed", "window:")


def grid_scenario(args, db, work):
    """Grid keys that insert, cancel and delete rows while the accessibility bridge reads
    every change: the program must live through them and the database stay as it was,
    except for the one logout asked for."""
    write_profile(args.profile, args.database)
    # Listen as a screen reader does: the program's bridge announces, and so reads, what
    # changes only for events somebody listens to.
    heard = []

    def listener(event):
        heard.append(event.type)
        try:  # and reads what the event names, as a screen reader would
            event.source.name
        except GLib.Error:  # gone by the time the event is handled
            pass

    pyatspi.Registry.registerEventListener(listener, *SCREEN_READER_EVENTS)
    program = Program(args.program, os.path.join(work, "grid.log"))

    def expect_grid(after, users, rows):
        program.require_alive(after)
        poll(f"grid of {rows} rows showing the users after {after}",
             lambda: len(program.grid()[1]) == rows and grid_users(program) == users,
             explain=lambda: f"grid {program.grid()[1]}; box {program.box()}")
        program.expect_no_box()
        program.require_alive(after)

    def expect_database(after, users):
        if db.users() != users:
            raise Failure(f"database after {after}: {db.users()}, expected {users}")

    try:
        connect(program, args.database)
        list_users(program, db)
        before = db.users()
        count = len(before)
        empty = ("", "")

        step("Insert, then Escape")
        program.click_cell(1, 0)
        program.keys("Insert")
        expect_grid("Insert", dict(before, **{"": empty}), count + 1)
        program.keys("Escape")
        expect_grid("Insert and Escape", before, count)

        step("Insert, then the navigator's refresh")
        program.keys("Insert")
        expect_grid("Insert", dict(before, **{"": empty}), count + 1)
        program.click("再表示")
        expect_grid("Insert and refresh", before, count)

        step("Down on the last row, then Escape")
        # The last row may lie below the grid's visible part; the keyboard gets there.
        program.click_cell(0, 1)
        program.keys("ctrl+End", "Down")
        expect_grid("Down on the last row", dict(before, **{"": empty}), count + 1)
        program.keys("Escape")
        expect_grid("Down on the last row and Escape", before, count)

        step("a cell edited and kept, then Ctrl+Delete of its row")
        edited = program.grid()[1][2]
        program.click_cell(2, 1)
        program.keys("x", "Return", "Down", "Up")
        changed = dict(before, **{edited[0]: ("x", edited[2])})
        expect_grid("editing a name", changed, count)
        program.keys("ctrl+Delete")
        program.expect_box("レコードを削除しますか?")
        gone = {user: shown for user, shown in before.items() if user != edited[0]}
        expect_grid("deleting the edited row", gone, count - 1)

        step("Insert, then Ctrl+Delete of the new row")
        program.keys("Insert")
        expect_grid("Insert", dict(gone, **{"": empty}), count)
        program.keys("ctrl+Delete")
        program.expect_box("レコードを削除しますか?")
        expect_grid("deleting the new row", gone, count - 1)
        expect_database("the grid's edits", before)

        step("②ユーザー一覧 drops the grid's changes; Insert, then ④ログアウト処理")
        list_users(program, db)
        target = next(user for user, (_, state) in sorted(before.items()) if state == "1")
        program.click_cell(0, 0)
        program.keys("Insert")
        expect_grid("Insert", dict(before, **{"": empty}), count + 1)
        enter_user_name(program, target)
        program.click("④ログアウト処理")
        logged_out = dict(before, **{target: (before[target][0], "0")})
        expect_grid("Insert and ④ログアウト処理", logged_out, count)
        expect_database("the logout", logged_out)

        step("終了 ends the program")
        program.end_with_end_button()
        pump_events()
        step(f"{len(heard)} accessibility events heard")
    finally:
        pyatspi.Registry.deregisterEventListener(listener, *SCREEN_READER_EVENTS)
        program.kill()


def signals_scenario(args, db, work):
    write_profile(args.profile, args.database)
    for state in ("idle", "connected"):
        for number in (signal.SIGTERM, signal.SIGINT):
            name = signal.Signals(number).name
            step(f"{name} to a program that is {state}")
            program = Program(args.program, os.path.join(work, f"{state}-{name}.log"))
            try:
                if state == "connected":
                    # The list holds a second attachment; fbclient is loaded and has
                    # put its handlers on the signals by now.
                    connect(program, args.database)
                    list_users(program, db)
                    if db.attachments_of(program.pid) == 0:
                        raise Failure("the server knows no attachment of the program")
                sent = time.monotonic()
                program.signal(number)
                status = program.wait_end(f"after {name} (did fbclient's handler take it?)")
                # Reported, not judged: speed belongs to the benchmarks.
                step(f"ended {time.monotonic() - sent:.2f} s after {name}")
                if status != 0:
                    how = (f"was killed by {signal.Signals(-status).name}" if status < 0
                           else f"ended with status {status}")
                    raise Failure(f"after {name} the program {how}: {program._output()}")
                expect_no_attachments(db, program)
            finally:
                program.kill()


def expect_no_attachments(db, program):
    """Waits for the server to see every attachment of the ended program gone."""
    poll("server to see the program's attachments gone",
         lambda: db.attachments_of(program.pid) == 0,
         explain=lambda: f"{db.attachments_of(program.pid)} left")


def logout_waits(db, pid):
    """Whether the program's logout is running on the server (waiting for the row)."""
    return int(db.query("select count(*) from MON$STATEMENTS s join MON$ATTACHMENTS a"
                        " on a.MON$ATTACHMENT_ID = s.MON$ATTACHMENT_ID"
                        f" where a.MON$REMOTE_PID = {pid} and s.MON$STATE = 1"
                        " and s.MON$SQL_TEXT starting with 'update'")[0]) > 0


def transactions_of(db, pid):
    return int(db.query("select count(*) from MON$TRANSACTIONS t join MON$ATTACHMENTS a"
                        " on a.MON$ATTACHMENT_ID = t.MON$ATTACHMENT_ID"
                        f" where a.MON$REMOTE_PID = {pid}")[0])


def end_program_by(program, manager, ending, when):
    """Ends the program by `ending` ("終了", "close box" or "SIGTERM") and requires it gone
    within two seconds, status 0."""
    if ending == "終了":
        program.click("終了")  # xdotool returns once the click is sent
    sent = time.monotonic()
    if ending == "close box":
        manager.close_box()
    elif ending == "SIGTERM":
        program.signal(signal.SIGTERM)
    if not wait_briefly(lambda: program.process.poll() is not None, 3.0):
        # Something waits without a bound, or the request never arrived: the window the
        # request went to, and where each thread stands, tell which.
        if manager is not None:
            shown = Program._x_window(WINDOW_TITLE, program.pid)
            step(f"still running 3 s after {ending}: {manager.probe()}; the window "
                 f"shown now is {shown}")
        step(f"still running 3 s after {ending}; its threads:\n{thread_stacks(program.pid)}")
    status = program.wait_end(f"after {ending} {when}")
    took = time.monotonic() - sent
    # The program's last bound: some wait of the ending outlasted the bound of its own.
    at_deadline = " (at the program's last bound)" if "ended without waiting" in \
        program._output() else ""
    step(f"ended {took:.2f} s after {ending}, status {status}{at_deadline}")
    if status != 0:
        raise Failure(f"the program ended with status {status} after {ending}")
    if took > 2.0:
        raise Failure(f"the program took {took:.2f} s to end after {ending}")


def wait_briefly(done, seconds):
    """Whether done() becomes true within `seconds`."""
    deadline = time.monotonic() + seconds
    while not done():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


def thread_stacks(pid):
    """The stack of every thread of process `pid`, by gdb, or why there are none."""
    try:
        done = subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt"],
                              capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired) as e:
        return f"(no stacks: {e})"
    return done.stdout.strip() or done.stderr.strip()


def add_bulk_users(database, users):
    """Adds `users` users (bulk0, bulk1, ...) in one transaction."""
    script = ("set term ^;\nexecute block as declare i integer = 0; begin"
              f" while (i < {users}) do begin insert into USER_REGISTRY (user_name, name,"
              " user_log_in) values ('bulk' || :i, rpad('Bulk ' || :i, 60, '.'), 1);"
              " i = i + 1; end end^\nset term ;^\ncommit;\n")
    done = subprocess.run(["isql-fb", "-q", "-user", USER, "-password", PASSWORD, database],
                          input=script, capture_output=True, text=True)
    if done.returncode != 0 or done.stderr.strip():
        raise Failure(f"could not add the users: {done.stderr.strip()}")


def alive_scenario(args, db, work):
    """A logout waiting for a row someone else holds: the window answers the window
    manager's pings throughout, Esc ends the wait with fbclient's text, and the close box
    or SIGTERM ends the program within two seconds with nothing left on the server."""
    # Far above the test's length: only what the test does ends the wait.
    write_profile(args.profile, args.database, "LockTimeout=60\n")
    target = "tanaka"
    state_before = db.users()[target]
    for ending in ("Esc", "close box", "SIGTERM"):
        step(f"logout waiting for a held row, then {ending}")
        program = Program(args.program, os.path.join(work, f"alive-{ending}.log"))
        holder = None
        try:
            connect(program, args.database)
            list_users(program, db)
            manager = WindowManager(program.x_window)
            holder = RowHolder(args.database, target)
            enter_user_name(program, target)
            program.click("④ログアウト処理")
            poll("the logout to wait for the row", lambda: logout_waits(db, program.pid))
            waited = time.monotonic()
            manager.require_answers(manager.ping_while(lambda: time.monotonic() < waited + 3))
            program.require_alive("three seconds of waiting")
            if ending == "Esc":
                program.keys("Escape")
                sent = time.monotonic()
                title, shown = poll("error box after Esc", program.box)
                step(f"box {time.monotonic() - sent:.2f} s after Esc: {shown!r}")
                if "cancelled" not in shown:
                    raise Failure(f"expected fbclient's cancel text, got {title!r}: {shown!r}")
                if transactions_of(db, program.pid) != 0:
                    raise Failure("a transaction of the program is left after Esc")
                holder.release()
                if db.users()[target] != state_before:
                    raise Failure(f"a cancelled logout changed {target}: {db.users()[target]}")
                continue
            end_program_by(program, manager, ending, "during the wait")
            expect_no_attachments(db, program)
            holder.release()
            if db.users()[target] != state_before:
                raise Failure(f"an ended logout changed {target}: {db.users()[target]}")
        finally:
            if holder is not None:
                holder.release()
            program.kill()

    users = 100000
    step(f"a list of {users:,} more users, read while the window manager pings")
    add_bulk_users(args.database, users)
    total = int(db.query("select count(*) from USER_REGISTRY")[0])
    program = Program(args.program, os.path.join(work, "alive-list.log"))
    try:
        connect(program, args.database)
        manager = WindowManager(program.x_window)
        table = program.control("DBGrid1").queryTable()
        program.click("②ユーザー一覧")
        pings = manager.ping_while(lambda: table.nRows < total)
        manager.require_answers(pings)
        poll(f"grid holding all {total:,} users", lambda: table.nRows == total,
             explain=lambda: f"{table.nRows} rows")
        program.expect_no_box()
    finally:
        program.kill()


def expect_error_box(program, part):
    """Checks that the box on screen is an error box whose text holds `part` (or one of
    the texts of a tuple), and answers it with Enter."""
    parts = part if isinstance(part, tuple) else (part,)
    title, shown = poll(f"error box saying {part!r}", program.box)
    step(f"box saying {shown!r}")
    if title != BOX_TITLE or not any(p in shown for p in parts):
        raise Failure(f"expected a box {BOX_TITLE!r} holding {part!r}, got {title!r}: {shown!r}")
    box_window = poll("X window of the message box", lambda: program._x_window(BOX_TITLE))
    xdotool("windowfocus", "--sync", box_window)
    xdotool("key", "Return")
    poll("message box to close after Enter", lambda: program.box() is None)


def wait_alive(program, manager, press_esc, limit=WAIT):
    """Pings every half second until a box shows, looking for the box every tenth of a
    second; with press_esc, Esc goes a second into the wait and the box must follow
    within a second. Every ping must be answered within a second."""
    first = manager.pings + 1
    started = time.monotonic()
    next_ping = started
    esc_sent = None
    while program.box() is None:
        now = time.monotonic()
        if now > started + limit:
            raise Failure(f"no box after {limit:.0f} s")
        if press_esc and esc_sent is None and now >= started + 1.0:
            program.keys("Escape")
            esc_sent = time.monotonic()
        if now >= next_ping:
            manager.ping()
            next_ping = now + 0.5
        manager.collect()
        time.sleep(0.1)
    box_seen = time.monotonic()
    if press_esc and esc_sent is None:
        raise Failure("the wait ended before Esc could stop it")
    # Late answers still count against the bound.
    while time.monotonic() < box_seen + 1.5:
        manager.collect()
        time.sleep(0.02)
    manager.require_answers(range(first, manager.pings + 1))
    step(f"box {box_seen - started:.2f} s after the click"
         + (f", {box_seen - esc_sent:.2f} s after Esc" if esc_sent else ""))
    if esc_sent is not None and box_seen - esc_sent > 1.0:
        raise Failure(f"the box came {box_seen - esc_sent:.2f} s after Esc, over a second")
    program.require_alive("the wait")


def unreachable_scenario(args, db, work):
    """A server that stops answering (SIGSTOP) and a host that drops packets: the window
    answers the window manager's pings throughout, each wait ends with its box (at the
    profile's bounds, or within a second of Esc), and the next action works. The close
    box and SIGTERM during a connect to that host end the program within two seconds."""
    if not args.server_pid_file:
        raise Failure("this scenario stops its server and needs one of its own")
    with open(args.server_pid_file, encoding="ascii") as f:
        server_pid = int(f.read().strip())
    # Short bounds keep the scenario short; the defaults are the same code.
    bounds = "ConnectTimeout=2\nServerTimeout=2\n"
    write_profile(args.profile, args.database, bounds)
    target = "tanaka"
    state_before = db.users()[target]
    program = Program(args.program, os.path.join(work, "unreachable.log"))
    try:
        connect(program, args.database)
        list_users(program, db)
        manager = WindowManager(program.x_window)

        for press_esc in (False, True):
            step(f"server stopped during a logout{', then Esc' if press_esc else ''}")
            enter_user_name(program, target)
            with server_frozen(server_pid):
                program.click("④ログアウト処理")
                wait_alive(program, manager, press_esc)
            # Either text is the client library's word for the silent server: that of the
            # call the watchdog cut, or that of the attach made anew once the attachment
            # was found lost, which times out too; on a loaded machine either comes first.
            expect_error_box(program, ("Error reading data",
                                       "connection rejected by remote interface"))
            if db.users()[target] != state_before:
                raise Failure(f"a logout that failed changed {target}: {db.users()[target]}")
            # The connection that was cut is made anew; the next wait is again on an
            # open attachment, not on an attach (which Esc cannot stop once the host
            # has taken the connection).
            connect(program, args.database)
            list_users(program, db)

        unreachable = f"{args.dropping_host}:/srv/users.fdb"
        write_profile(args.profile, unreachable, bounds)
        for press_esc in (False, True):
            step(f"connect to a host that drops packets{', then Esc' if press_esc else ''}")
            program.click("①接続")
            wait_alive(program, manager, press_esc)
            expected = "operation was cancelled" if press_esc else args.dropping_host
            expect_error_box(program, expected)

        step("the next connect, to the server, works")
        write_profile(args.profile, args.database, bounds)
        connect(program, args.database)
        list_users(program, db)
        program.expect_no_box()

        # Nothing may keep an ending program alive: an attach that waits for the host
        # stops at the end as it stops at Esc. The second run starts once the first has
        # ended by itself.
        write_profile(args.profile, unreachable, bounds)
        end_during_connect(program, manager, "close box")
    finally:
        program.kill()
    program = Program(args.program, os.path.join(work, "unreachable-SIGTERM.log"))
    try:
        end_during_connect(program, None, "SIGTERM")
    finally:
        program.kill()


def end_during_connect(program, manager, ending):
    """Clicks "①接続" on a profile naming the host that drops packets, ends the program
    a second later by `ending`, and requires it gone within two seconds, status 0."""
    step(f"connect to a host that drops packets, then {ending}")
    program.click("①接続")
    time.sleep(1.0)
    program.require_alive("a second of the connect")
    if program.box() is not None:
        raise Failure("the connect ended before the program was asked to end")
    end_program_by(program, manager, ending, "during the connect")


def silent_host():
    """A listening socket on loopback that takes connections and never answers them: the
    system completes the handshake, nobody reads."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    return listener


def endings_scenario(args, db, work):
    """Every way out (終了, the close box, SIGTERM) ends the program within two seconds,
    status 0: idle after a list, with the server answering (nothing left on it) or
    frozen by SIGSTOP; with the grid's editor open; in a lock wait and with a box open
    (the close box too, though the box blocks the window), each with the server answering
    or frozen; during a connect to a host that takes the connection and never answers,
    repeated (TW_E2E_SILENT_RUNS) to show no crash; and while a long list is read, with
    the server answering or frozen (TW_E2E_LIST_RUNS times). Esc ends that connect within a second,
    the window works on while the attach left behind waits, and the connection made
    meanwhile is closed at the end."""
    if not args.server_pid_file:
        raise Failure("this scenario stops its server and needs one of its own")
    with open(args.server_pid_file, encoding="ascii") as f:
        server_pid = int(f.read().strip())
    endings = ("終了", "close box", "SIGTERM")
    # TW_E2E_ENDINGS_ROWS picks some of the rows (e.g. "list" to repeat one of them).
    rows = os.environ.get("TW_E2E_ENDINGS_ROWS", "idle,editor,lock,box,silent,list").split(",")
    if "idle" in rows:
        for frozen in (False, True):
            for ending in endings:
                state = "frozen" if frozen else "answering"
                step(f"idle after the list, server {state}, then {ending}")
                write_profile(args.profile, args.database)
                program = Program(args.program, os.path.join(work, f"idle-{state}-{ending}.log"))
                try:
                    connect(program, args.database)
                    list_users(program, db)
                    manager = WindowManager(program.x_window)
                    with server_frozen(server_pid, frozen):
                        end_program_by(program, manager, ending, f"with the server {state}")
                    expect_no_attachments(db, program)
                finally:
                    program.kill()

    if "editor" in rows:
        for ending in endings:
            step(f"the grid's editor open on a name, then {ending}")
            write_profile(args.profile, args.database)
            before = db.users()
            program = Program(args.program, os.path.join(work, f"editor-{ending}.log"))
            try:
                connect(program, args.database)
                list_users(program, db)
                manager = WindowManager(program.x_window)
                # A letter typed on an editable cell opens its editor with that letter (the
                # grid scenario keeps such an edit with Return).
                program.click_cell(0, 1)
                program.keys("x")
                end_program_by(program, manager, ending, "with the grid's editor open")
                expect_no_attachments(db, program)
                if db.users() != before:
                    raise Failure(f"the grid's edit reached the database: {db.users()}")
            finally:
                program.kill()

    if "lock" in rows:
        for frozen in (False, True):
            for ending in ("close box", "SIGTERM"):
                state = "frozen" if frozen else "answering"
                step(f"logout waiting for a held row, server {state}, then {ending}")
                write_profile(args.profile, args.database, "LockTimeout=60\n")
                program = Program(args.program,
                                  os.path.join(work, f"lock-{state}-{ending}.log"))
                holder = None
                try:
                    connect(program, args.database)
                    list_users(program, db)
                    manager = WindowManager(program.x_window)
                    holder = RowHolder(args.database, "tanaka")
                    enter_user_name(program, "tanaka")
                    program.click("④ログアウト処理")
                    poll("the logout to wait for the row",
                         lambda: logout_waits(db, program.pid))
                    with server_frozen(server_pid, frozen):
                        end_program_by(program, manager, ending,
                                       f"in a lock wait, server {state}")
                    expect_no_attachments(db, program)
                finally:
                    if holder is not None:
                        holder.release()
                    program.kill()

    if "box" in rows:
        for frozen in (False, True):
            for ending in ("close box", "SIGTERM"):
                # The window is blocked by the box: Qt drops the close box's request, so
                # the program reads it from the X server itself.
                state = "frozen" if frozen else "answering"
                step(f"a box open (after ①), server {state}, then {ending}")
                write_profile(args.profile, args.database)
                program = Program(args.program, os.path.join(work, f"box-{state}-{ending}.log"))
                try:
                    manager = WindowManager(program.x_window)
                    program.click("①接続")
                    poll("the box after ①", program.box)
                    with server_frozen(server_pid, frozen):
                        end_program_by(program, manager, ending,
                                       f"with a box open, server {state}")
                    expect_no_attachments(db, program)
                finally:
                    program.kill()

    if "silent" in rows:
        listener = silent_host()
        host, port = listener.getsockname()
        silent = f"{host}/{port}:/srv/users.fdb"
        write_profile(args.profile, silent, "ConnectTimeout=15\n")
        step("connect to a host that never answers, then Esc; then a connect to the server")
        program = Program(args.program, os.path.join(work, "silent-Esc.log"))
        try:
            manager = WindowManager(program.x_window)
            program.click("①接続")
            time.sleep(1.0)
            program.keys("Escape")
            sent = time.monotonic()
            title, shown = poll("error box after Esc", program.box)
            took = time.monotonic() - sent
            step(f"box {took:.2f} s after Esc: {shown!r}")
            if took > 1.0:
                raise Failure(f"the box came {took:.2f} s after Esc, over a second")
            expect_error_box(program, "operation was cancelled")
            # The attach left behind is still waiting for the host meanwhile; the
            # connection made since is closed at the end all the same.
            write_profile(args.profile, args.database)
            connect(program, args.database)
            end_program_by(program, manager, "SIGTERM", "with an attach left behind")
            expect_no_attachments(db, program)
        finally:
            program.kill()
        write_profile(args.profile, silent, "ConnectTimeout=15\n")
        runs = int(os.environ.get("TW_E2E_SILENT_RUNS", "2"))
        for run in range(runs):
            for ending in ("close box", "SIGTERM"):
                step(f"connect to a host that never answers, then {ending} (run {run + 1})")
                program = Program(args.program,
                                  os.path.join(work, f"silent-{ending}-{run}.log"))
                try:
                    manager = WindowManager(program.x_window)
                    program.click("①接続")
                    time.sleep(0.5)
                    program.require_alive("half a second of the connect")
                    end_program_by(program, manager, ending, "during the connect")
                finally:
                    program.kill()
        listener.close()

    # Last, as the other rows list the whole table and compare it.
    if "list" not in rows:
        return
    users = 200000
    add_bulk_users(args.database, users)
    total = int(db.query("select count(*) from USER_REGISTRY")[0])
    write_profile(args.profile, args.database)
    for run in range(int(os.environ.get("TW_E2E_LIST_RUNS", "1"))):
        for frozen in (False, True):
            for ending in ("close box", "SIGTERM"):
                state = "frozen" if frozen else "answering"
                step(f"a list of {total:,} users being read, server {state}, then {ending}"
                     f" (run {run + 1})")
                program = Program(args.program,
                                  os.path.join(work, f"list-{state}-{ending}-{run}.log"))
                try:
                    connect(program, args.database)
                    manager = WindowManager(program.x_window)
                    table = program.control("DBGrid1").queryTable()
                    program.click("②ユーザー一覧")
                    poll("the first rows in the grid", lambda: table.nRows > 0)
                    with server_frozen(server_pid, frozen):
                        step(f"{table.nRows:,} of {total:,} rows in the grid")
                        end_program_by(program, manager, ending,
                                       f"during the list, server {state}")
                    expect_no_attachments(db, program)
                finally:
                    program.kill()


@contextlib.contextmanager
def server_frozen(server_pid, frozen=True):
    """The server stopped (SIGSTOP) for the block when `frozen`, and let go again after it."""
    if frozen:
        os.kill(server_pid, signal.SIGSTOP)
    try:
        yield
    finally:
        if frozen:
            os.kill(server_pid, signal.SIGCONT)


def press(program, name):
    """Presses a button through the accessibility interface, as a screen reader does."""
    program.control(name).queryAction().doAction(0)


def presses_scenario(args, db, work):
    """Buttons pressed through the accessibility interface during a wait, and just before
    it ends, start nothing, then or afterwards; a name set through it during ④'s lookup
    changes neither the box nor the user logged out."""
    if not args.server_pid_file:
        raise Failure("this scenario stops its server and needs one of its own")
    with open(args.server_pid_file, encoding="ascii") as f:
        server_pid = int(f.read().strip())
    write_profile(args.profile, args.database, "LockTimeout=60\n")
    target = "tanaka"
    program = Program(args.program, os.path.join(work, "presses.log"))
    holder = None
    try:
        connect(program, args.database)
        list_users(program, db)
        for late in ("①接続", "②ユーザー一覧", "④ログアウト処理"):
            state_before = db.users()[target]
            step(f"logout waiting for a held row; {late} pressed during it and just "
                 "before Esc ends it")
            holder = RowHolder(args.database, target)
            enter_user_name(program, target)
            program.click("④ログアウト処理")
            poll("the logout to wait for the row", lambda: logout_waits(db, program.pid))
            for name in ("①接続", "②ユーザー一覧", "④ログアウト処理"):
                press(program, name)
            time.sleep(0.5)
            press(program, late)
            program.keys("Escape")
            expect_error_box(program, "cancelled")
            time.sleep(1.0)
            program.expect_no_box()
            holder.release()
            holder = None
            time.sleep(0.5)
            program.expect_no_box()
            if db.users()[target] != state_before:
                raise Failure(f"a press during the wait logged {target} out: "
                              f"{db.users()[target]}")

        other = "suzuki"
        users_before = db.users()
        step(f"name box set to {other!r} through the accessibility interface during "
             f"the lookup of {target!r}")
        enter_user_name(program, target)
        with server_frozen(server_pid):
            program.click("④ログアウト処理")
            time.sleep(0.5)
            program.control("EditUserName").queryEditableText().setTextContents(other)
            time.sleep(0.3)
            shown = program.text("EditUserName")
        if shown != target:
            raise Failure(f"the name box took {shown!r} during the wait")
        poll(f"{target} logged out", lambda: db.users()[target][1] == "0",
             explain=lambda: f"{db.users()}; box {program.box()}")
        program.expect_no_box()
        if db.users()[other] != users_before[other]:
            raise Failure(f"{other} changed: {db.users()[other]}")
    finally:
        if holder is not None:
            holder.release()
        program.kill()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("scenario",
                        choices=["window", "signals", "grid", "alive", "unreachable",
                                 "endings", "presses", "demo"])
    parser.add_argument("--program", required=True)
    parser.add_argument("--profile", required=True)
    parser.add_argument("--database", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--server-pid-file", help="the server's pid, for the scenarios "
                        "that stop it")
    parser.add_argument("--dropping-host", help="an address whose packets vanish")
    parser.add_argument("--screenshot", help="where the demo saves its picture")
    args = parser.parse_args()

    # A call into a program that hangs must end in a failure, not in a hung test.
    Atspi.set_timeout(5000, 15000)
    db = Database(args.database)
    try:
        {"window": window_scenario, "signals": signals_scenario,
         "grid": grid_scenario, "alive": alive_scenario,
         "unreachable": unreachable_scenario, "endings": endings_scenario,
         "presses": presses_scenario, "demo": demo_scenario}[args.scenario](
            args, db, args.work)
    except Failure as failure:
        print(f"e2e: FAILED: {failure}", file=sys.stderr, flush=True)
        return 1
    step("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

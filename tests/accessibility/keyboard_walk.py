# The standard update walked by keys alone, as a keyboard and screen-reader user meets it, through the
# accessibility bus: every window's name, role and step, the names and roles of its controls, nothing
# hidden in the tree or holding the focus, the terms text reached by Tab, the version menu (Esc keeps the
# program running; it opens near its window, not at the pointer), Alt+F4 on the frameless windows and on
# the removal request, the cursor at the result screen and Qt's own "Show Details..." in Japanese.
# Started by keyboard_walk.sh.
import ctypes
import json
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

LANGUAGE = os.environ["WALK_LANGUAGE"]
SCRATCH = os.environ["WALK_SCRATCH"]
BOUND_S = int(os.environ.get("WALK_BOUND_S", "60"))  # a generous bound for anything awaited; the walk never decides on a short silence

# What each window says in the program's language: its step, and the names of its controls.
STEPS = {
    "en": {"terms": "Terms of use", "notice": "Precautions", "main": "Drive list", "transfer": "Update",
           "result": "Result", "version": "Version information"},
    "ja": {"terms": "使用承諾契約書", "notice": "注意事項", "main": "ドライブ一覧", "transfer": "アップデート",
           "result": "結果", "version": "バージョン情報"},
}
NAMES = {
    "en": {"terms text": "Terms of use", "language": "Language", "drives": "Drives", "progress": "Progress"},
    "ja": {"terms text": "使用承諾契約書", "language": "言語", "drives": "ドライブ", "progress": "進行状況"},
}
QT_SHOW_DETAILS = {"en": "Show Details...", "ja": "詳細を表示..."}

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, flush=True)


def wait_for(what, predicate):
    end = time.monotonic() + BOUND_S
    while time.monotonic() < end:
        try:
            value = predicate()
        except GLib.Error:  # a window closed while it was asked about: the screens are still changing
            value = None
        if value:
            return value
        time.sleep(0.1)
    print("FAIL: gave up waiting for", what, flush=True)
    app = application()
    for w in children(app) if app else []:
        print("  the program shows:", w.getRoleName(), repr(w.name), repr(w.description), sorted(states(w)), flush=True)
    finish(1)


def key(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)
    time.sleep(0.2)  # lets the keys reach the window before the next question; no decision rests on it


def states(o):
    return {pyatspi.stateToString(s) for s in o.getState().getStates()}


def children(o):
    return [c for c in (o.getChildAtIndex(i) for i in range(o.childCount)) if c is not None]


def walk_tree(o):
    if o is None:  # the program is gone
        return
    yield o
    for c in children(o):
        yield from walk_tree(c)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for a in children(desktop):
        if a.name and os.path.basename(a.name) == "updater":
            return a
    return None


def windows():
    app = application()
    return [w for w in children(app) if "showing" in states(w)] if app else []


def window_with(description):
    for w in windows():
        if w.getRoleName() == "dialog" and w.description == description:
            return w
    return None


def screen(step):
    description = STEPS[LANGUAGE][step]
    w = wait_for("the window " + description, lambda: (lambda x: x if x and "active" in states(x) else None)(
        window_with(description)))
    check(w.name == "Updater", f"{step}: the window is named Updater, not {w.name!r}")
    check(w.getRoleName() == "dialog", f"{step}: a dialog, not {w.getRoleName()}")
    # Hidden controls are not in the tree at all.
    for c in children(w):
        check("visible" in states(c), f"{step}: {c.getRoleName()} {c.name!r} is in the tree but hidden")
    return w


def controls(w):
    return [(c.getRoleName(), c.name) for c in children(w) if c.getRoleName() != "label"]


def focused(w):
    for o in walk_tree(w):
        if "focused" in states(o):
            return o
    return None


def expect_focus_shown(w, where):
    f = focused(w)
    if f is None:
        return None
    check("showing" in states(f) and "visible" in states(f),
          f"{where}: the focus sits on a hidden {f.getRoleName()} {f.name!r}")
    extents = f.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    check(extents.width > 0 and extents.height > 0, f"{where}: the focus sits on a control of no size")
    return f


def same(a, b):
    return a is not None and b is not None and extents(a) == extents(b) and a.getRoleName() == b.getRoleName() \
        and a.name == b.name


def move_focus(w, keyname, where):
    """Presses the key and waits for the focus to move; returns the newly focused object."""
    before = focused(w)
    key(keyname)
    wait_for(f"{where}: the focus to move on {keyname}", lambda: not same(focused(w), before) and focused(w))
    return expect_focus_shown(w, where)


def focus_on(w, wanted, keyname="Tab"):
    for _ in range(8):
        f = focused(w)
        if f is not None and wanted(f):
            return f
        move_focus(w, keyname, "moving to a control")
    print("FAIL: the keys never reach the control", flush=True)
    finish(1)


def extents(o):
    e = o.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return e.x, e.y, e.width, e.height


def pointer_over(w):
    x, y, width, height = extents(w)
    subprocess.run(["xdotool", "mousemove", str(x + width // 2), str(y + height // 2)], check=True)
    time.sleep(0.2)


class XFixesCursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort), ("yhot", ctypes.c_ushort),
                ("cursor_serial", ctypes.c_ulong), ("pixels", ctypes.POINTER(ctypes.c_ulong)),
                ("atom", ctypes.c_ulong), ("name", ctypes.c_char_p)]


def cursor_image():
    """The pixels of the cursor the X server shows now."""
    x11 = ctypes.CDLL("libX11.so.6")
    xfixes = ctypes.CDLL("libXfixes.so.3")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(XFixesCursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    image = xfixes.XFixesGetCursorImage(display).contents
    pixels = tuple(image.pixels[i] for i in range(image.width * image.height))
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay(display)
    return pixels


program = None


def finish(status):
    if program and program.poll() is None:
        program.kill()
    if failures:
        print(f"{len(failures)} failure(s) in the {LANGUAGE} walk", flush=True)
        status = 1
    sys.exit(status)


def main():
    global program
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
               XDG_RUNTIME_DIR=os.path.join(SCRATCH, "runtime"), XDG_STATE_HOME=os.path.join(SCRATCH, "state"),
               ASAN_OPTIONS="detect_leaks=0",
               LANG="C.UTF-8", LC_ALL="C.UTF-8", UPDATER_TRANSCRIPT=os.path.join(SCRATCH, "transcript.jsonl"))
    program = subprocess.Popen([os.environ["UPDATER"], "--emulate=" + os.path.join(SCRATCH, "drives.json")],
                               cwd=os.path.join(SCRATCH, "work"), env=env)

    # The terms: the language list says what it chooses, the text is a tab stop after it. The Japanese
    # walk starts English and picks Japanese here: the rest follows the switch.
    w = screen_for_language("en")
    f = expect_focus_shown(w, "terms")
    check(f is not None and f.getRoleName() == "push button", "terms: the focus starts on a button")
    reached = []
    for _ in range(4):
        f = move_focus(w, "Tab", "terms")
        reached.append(f.getRoleName() if f else None)
    check(reached == ["push button", "combo box", "text", "push button"],
          f"terms: Tab goes Cancel, the list, the text, Agree: {reached}")
    if LANGUAGE == "ja":
        focus_on(w, lambda f: f.getRoleName() == "combo box")
        key("Down")
        w = screen_for_language("ja")
    names = NAMES[LANGUAGE]
    roles = controls(w)
    check(("text", names["terms text"]) in roles, f"terms: the terms text is named, in {roles}")
    combo = [c for c in children(w) if c.getRoleName() == "combo box"]
    check(len(combo) == 1 and combo[0].description == names["language"], "terms: the language list says what it is")
    key("Return")  # the default button: Agree

    w = screen("notice")
    expect_focus_shown(w, "notice")
    key("Return")  # Next

    w = screen("main")
    roles = controls(w)
    check(("list", names["drives"]) in roles, f"main: the drive list is named, in {roles}")
    check(not any(name == "SCSI Scan" for _, name in roles), "main: the hidden SCSI Scan button is not exposed")

    if LANGUAGE == "en":
        menu_and_version(w)
    else:
        # The first drive is held elsewhere: its message box has a detail area, with Qt's own button.
        select_drive(w, 0)
        press_update(w)
        box = wait_for("the drive-in-use box", lambda: next(
            (x for x in windows() if x.getRoleName() == "alert" and "active" in states(x)), None))
        buttons = [c.name for c in walk_tree(box) if c.getRoleName() == "push button"]
        check(QT_SHOW_DETAILS["ja"] in buttons, f"the detail button in Japanese: {buttons}")
        key("Return")
        w = screen("main")
        wait_for("the list filled again", lambda: any(
            c.getRoleName() == "list item" for c in walk_tree(w)))
        # The third holds a disc: its removal request closed by the window manager (Alt+F4) is a
        # cancel, back to the list; OK would only have asked again.
        select_drive(w, 2)
        press_update(w)
        wait_for("the removal request", lambda: next(
            (x for x in windows() if x.getRoleName() == "alert" and "active" in states(x)), None))
        key("alt+F4")
        w = screen("main")
        wait_for("the list filled again", lambda: any(c.getRoleName() == "list item" for c in walk_tree(w)))
        check(program.poll() is None and window_with(STEPS[LANGUAGE]["transfer"]) is None,
              "the closed removal request leads back to the list, not on")

    # Update on the (last) drive; Alt+F4 on the confirmation is its Esc: back to the list.
    select_drive(w, 1 if LANGUAGE == "ja" else 0)
    press_update(w)
    t = screen("transfer")
    key("alt+F4")
    w = screen("main")
    wait_for("the list filled again", lambda: any(c.getRoleName() == "list item" for c in walk_tree(w)))
    select_drive(w, 1 if LANGUAGE == "ja" else 0)
    press_update(w)
    t = screen("transfer")
    check(("progress bar", names["progress"]) in controls(t), f"transfer: the progress bar is named: {controls(t)}")
    expect_focus_shown(t, "transfer")
    f = move_focus(t, "shift+Tab", "transfer")  # from Cancel to Proceed
    check(f is not None and f.getRoleName() == "push button", "transfer: the focus on Proceed")
    key("space")
    # During the download: the buttons hidden, out of the tree, and the focus on none of them.
    wait_for("the buttons hidden", lambda: not any(c.getRoleName() == "push button" for c in children(t)))
    expect_focus_shown(t, "the download")
    pointer_over(t)
    busy = cursor_image()
    key("alt+F4")  # ignored while the download runs

    r = screen("result")
    pointer_over(r)
    at_result = wait_for("the arrow over the result", lambda: (lambda c: c if c != busy else None)(cursor_image()))
    check(at_result != busy, "result: the busy cursor is gone")
    check(program.poll() is None, "the program still runs at the result screen")
    key("Return")
    status = wait_for("the end of the program", lambda: (lambda s: s + 1 if s is not None else None)(program.poll())) - 1
    check(status == 0, f"the program ends with 0, not {status}")
    if LANGUAGE == "ja":
        # The removal request the window manager closed came once, answered "close", and was not asked again.
        with open(os.path.join(SCRATCH, "transcript.jsonl"), encoding="utf-8") as f:
            lines = [json.loads(line) for line in f]
        closed = [lines[i - 1]["text"] for i, l in enumerate(lines) if l["ev"] == "msgbox_answer" and l["answer"] == "close"]
        check(len(closed) == 1, f"one box closed by the window manager: {closed}")
        if closed:
            asked = sum(1 for l in lines if l["ev"] == "msgbox" and l["text"] == closed[0])
            check(asked == 1, f"the closed removal request was asked {asked} times")
    finish(0)


def screen_for_language(language):
    global LANGUAGE
    saved, LANGUAGE = LANGUAGE, language
    try:
        return screen("terms")
    finally:
        LANGUAGE = saved


def select_drive(w, index):
    lst = next(c for c in children(w) if c.getRoleName() == "list")
    focus_on(w, lambda f: f.getRoleName() in ("list", "list item"))
    key("Home")
    for _ in range(index):
        key("Down")
    key("space")  # picks the entry the list's cursor is on, as it is when it is already the first
    wait_for(f"main: drive {index} selected by the keys", lambda: (lambda items: len(items) > index and "selected" in states(items[index]))(
        [i for i in walk_tree(lst) if i.getRoleName() == "list item"]))


def press_update(w):
    focus_on(w, lambda f: f.getRoleName() == "push button" and f.name in ("Update", "実行"))
    key("space")


def menu_and_version(w):
    # Opened by Shift+F10 with the pointer far away, the menu opens near its window; Esc closes it and
    # the program runs on.
    subprocess.run(["xdotool", "mousemove", "1270", "1010"], check=True)
    key("shift+F10")
    menu = wait_for("the version menu", lambda: next(
        (m for m in walk_tree(application()) if m.getRoleName() in ("popup menu", "menu") and "showing" in states(m)),
        None))
    mx, my, _, _ = extents(menu)
    wx, wy, ww, wh = extents(w)
    check(wx <= mx <= wx + ww and wy <= my <= wy + wh, f"the menu at {mx},{my} opens within its window {wx},{wy},{ww},{wh}")
    key("Escape")
    wait_for("the menu closed", lambda: not any(
        m.getRoleName() in ("popup menu", "menu") and "showing" in states(m) for m in walk_tree(application())))
    time.sleep(0.5)
    check(program.poll() is None, "Esc in the menu keeps the program running")
    screen("main")
    # The Menu key and Enter pick the version entry; Alt+F4 closes the frameless version window as Esc.
    key("Menu")
    wait_for("the version menu", lambda: any(
        m.getRoleName() in ("popup menu", "menu") and "showing" in states(m) for m in walk_tree(application())))
    key("Down", "Return")
    screen("version")
    key("alt+F4")
    screen("main")


if __name__ == "__main__":
    try:
        main()
    except SystemExit:
        raise
    except Exception as e:  # a broken walk is a failure with its reason, never a hang
        print("FAIL:", repr(e), flush=True)
        failures.append(repr(e))
        finish(1)

#!/usr/bin/env python3
"""Worst-case stack of each thread of the image, from the device build.

    tools/stack_usage.py [-v] [BUILD_DEVICE]   (default build-device, after `make device`)

-v lists, per thread, every function the figure could not follow.

The device build compiles with -fstack-usage: beside every object X.obj lies
X.su with each function's frame in bytes. This script takes the call edges
from the objects' relocations (direct calls and tail calls, as
arm-none-eabi-objdump -dr shows them), adds the frames up along every path
from a thread's entry and prints, per thread, the deepest path against the
thread's stack size.

A task's stack also holds what a context switch saves there: the hardware
frame with the FP state (26 words), s16-s31 and r4-r11 with EXC_RETURN
(25 words) - 204 bytes, added to every thread. Interrupt handlers run on the
main stack, not on a task's.

What the figure cannot see, and says so in the notes column: calls through
function pointers (a stream's operations, callbacks), functions that are not
in this build (the board layer, services still to come), and recursion. The
figure is then a lower bound of that thread's need.
"""
import os
import re
import subprocess
import sys
from collections import defaultdict

PREFIX = "arm-none-eabi-"
CONTEXT_FRAME = 26 * 4 + 25 * 4  # switch-saved state on the task's stack

# Thread name, its stack in bytes, its entry function (demangled name without
# parameters), whether the runtime's thread body runs it.
THREADS = [
    ("StorageSrv", 8192, "storage_srv", True),
    ("PowerSrv", 2048, "power_srv_app", True),
    ("BackDisplaySrv", 4096, "back_display_srv", True),
    ("FrontDisplaySrv", 4096, "front_display_srv", True),
    ("Gui", 8192, "gui_srv", True),
    ("UpdateExecutorSvc", 2048, "update_executor_srv", True),
    ("UpdateWorker", 5120, "update_executor_task_worker_general", True),
    ("SerialControlDriver", 768, "kivo_hal_serial_control_thread", True),
    ("swdraw", 4096, "lv_draw_sw_thread", True),
    ("Init", 4096, "init_task", True),
    ("(-_-)", 512, "{anonymous}::idle_task", False),
    ("TimersSrv", 1024, "{anonymous}::timer_task", False),
]
THREAD_BODY = "kivo_thread_body"

FUNC_RE = re.compile(r"^[0-9a-f]+ <(.+)>:$")
CALL_RE = re.compile(r"R_ARM_THM_(?:CALL|JUMP24|JUMP19)\s+(\S+)")
INDIRECT_RE = re.compile(r"\bblx\s+(r\d+|ip|lr|sl|fp)\b")
# Prologue of a function GCC wrote no .su line for (variadic functions):
# pushes, then a stack pointer decrement.
PUSH_RE = re.compile(r"\t(?:push|stmdb\s+sp!,)(?:\.w)?\s+\{([^}]*)\}")
VPUSH_RE = re.compile(r"\tvpush\s+\{([^}]*)\}")
SUB_SP_RE = re.compile(r"\tsub(?:\.w)?\s+sp,\s*(?:sp,\s*)?#(\d+)")


def register_count(text):
    count = 0
    for part in text.split(","):
        part = part.strip()
        m = re.match(r"([a-z]+)(\d+)-[a-z]+(\d+)", part)
        count += int(m.group(3)) - int(m.group(2)) + 1 if m else 1
    return count


def prologue_frame(lines):
    size = 0
    for line in lines[:8]:
        m = PUSH_RE.search(line)
        if m:
            size += 4 * register_count(m.group(1))
            continue
        m = VPUSH_RE.search(line)
        if m:
            regs = m.group(1)
            size += register_count(regs) * (8 if regs.strip().startswith("d") else 4)
            continue
        m = SUB_SP_RE.search(line)
        if m:
            size += int(m.group(1))
    return size


def key_of(demangled):
    """Function name without parameters or return type; anonymous namespaces
    written as GCC's .su files write them."""
    name = demangled.replace("(anonymous namespace)", "{anonymous}")
    depth = 0
    for i, c in enumerate(name):
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif c == "(" and depth == 0:
            name = name[:i]
            break
    return name.strip()


def su_key(text):
    head = key_of(text)
    # drop the return type: the last space outside template brackets
    depth = 0
    cut = -1
    for i, c in enumerate(head):
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif c == " " and depth == 0:
            cut = i
    return head[cut + 1:]


def demangle(names):
    if not names:
        return {}
    out = subprocess.run([PREFIX + "c++filt"], input="\n".join(names), text=True,
                         stdout=subprocess.PIPE, check=True).stdout.split("\n")
    return dict(zip(names, out))


def objects(build):
    for root, dirs, files in os.walk(build):
        dirs[:] = [d for d in dirs if not re.match(r"\d+\.\d+", d) and d != "an505"]
        for f in files:
            if f.endswith(".obj"):
                yield os.path.join(root, f)


def main():
    verbose = "-v" in sys.argv[1:]
    positional = [a for a in sys.argv[1:] if a != "-v"]
    build = positional[0] if positional else "build-device"
    frames = {}  # (obj, key) -> (bytes, dynamic)
    functions = {}  # (obj, mangled) -> {"calls": [...], "indirect": n}
    local = set()  # (obj, mangled) of file-local functions
    global_def = {}  # mangled -> obj
    for obj in objects(build):
        su = obj[:-4] + ".su"
        su_frames = {}
        if os.path.exists(su):
            for line in open(su, encoding="utf-8", errors="replace"):
                parts = line.rstrip("\n").split("\t")
                if len(parts) < 3:
                    continue
                name = parts[0].split(":", 3)[-1]
                k = su_key(name)
                size = int(parts[1])
                prev = su_frames.get(k, (0, False))
                su_frames[k] = (max(prev[0], size), prev[1] or "dynamic" in parts[2])
        nm = subprocess.run([PREFIX + "nm", "--defined-only", obj], text=True, stdout=subprocess.PIPE).stdout
        for line in nm.splitlines():
            parts = line.split()
            if len(parts) == 3 and parts[1] in "tT":
                if parts[1] == "T":
                    global_def[parts[2]] = obj
                else:
                    local.add((obj, parts[2]))
        dump = subprocess.run([PREFIX + "objdump", "-dr", obj], text=True, stdout=subprocess.PIPE).stdout
        current = None
        for line in dump.splitlines():
            m = FUNC_RE.match(line)
            if m:
                current = (obj, m.group(1))
                functions[current] = {"calls": [], "indirect": 0, "code": []}
                continue
            if current is not None and len(functions[current]["code"]) < 8 and "\t" in line and "R_ARM" not in line:
                functions[current]["code"].append(line)
            if current is None:
                continue
            m = CALL_RE.search(line)
            if m:
                target = m.group(1).split("+")[0]
                functions[current]["calls"].append(target)
            elif INDIRECT_RE.search(line):
                functions[current]["indirect"] += 1
        names = demangle(sorted({f[1] for f in functions if f[0] == obj}))
        for (o, mangled) in list(functions):
            if o == obj:
                frame = su_frames.get(key_of(names.get(mangled, mangled)))
                if frame is None:
                    frame = (prologue_frame(functions[(o, mangled)]["code"]), False)
                frames[(o, mangled)] = frame

    by_key = defaultdict(list)  # demangled key -> [(obj, mangled)]
    all_names = demangle(sorted({f[1] for f in functions}))
    for f in functions:
        by_key[key_of(all_names.get(f[1], f[1]))].append(f)

    def resolve(obj, target):
        if (obj, target) in functions:
            return (obj, target)
        if target in global_def and (global_def[target], target) in functions:
            return (global_def[target], target)
        return None

    memo = {}

    def worst(f, path):
        """(bytes, notes set, deepest path) from function f down."""
        if f in memo:
            return memo[f]
        if f in path:
            return (0, {"recursion: " + key_of(all_names.get(f[1], f[1]))}, [])
        frame = frames.get(f)
        notes = set()
        own = 0
        if frame is None:
            notes.add("no frame size: " + key_of(all_names.get(f[1], f[1])))
        else:
            own = frame[0]
            if frame[1]:
                notes.add("dynamic frame: " + key_of(all_names.get(f[1], f[1])))
        if functions[f]["indirect"]:
            notes.add("indirect calls")
        best = (0, [])
        path = path | {f}
        for target in functions[f]["calls"]:
            g = resolve(f[0], target)
            if g is None:
                notes.add("not in this build: " + key_of(all_names.get(target, demangle([target]).get(target, target))))
                continue
            depth, sub_notes, sub_path = worst(g, path)
            notes |= sub_notes
            if depth > best[0]:
                best = (depth, sub_path)
        result = (own + best[0], notes, [f] + best[1])
        memo[f] = result
        return result

    body = by_key.get(THREAD_BODY, [])
    print("| thread | stack | worst case (bytes) | use | deepest path | not seen (lower bound when any) |")
    print("|---|---|---|---|---|---|")
    for name, budget, entry, runs_in_body in THREADS:
        candidates = by_key.get(entry, [])
        if not candidates:
            print(f"| {name} | {budget} | - | - | - | entry {entry} not in this build |")
            continue
        depth, notes, path = worst(candidates[0], frozenset())
        total = depth + CONTEXT_FRAME
        if runs_in_body:
            body_frame = frames.get(body[0], (0, False))[0] if body else 0
            total += body_frame
        kinds = defaultdict(set)
        for note in notes:
            kind, _, what = note.partition(": ")
            kinds[kind].add(what)
        summary = "; ".join(
            f"{kind} ({len(v)})" if kind in ("not in this build", "no frame size") else
            (kind if not v or v == {""} else f"{kind}: {', '.join(sorted(v)[:3])}")
            for kind, v in sorted(kinds.items()))
        shown = " > ".join(key_of(all_names.get(f[1], f[1])) for f in path[:6])
        if len(path) > 6:
            shown += f" > ... ({len(path)} calls)"
        print(f"| {name} | {budget} | {total} | {100 * total // budget}% | {shown} | {summary} |")
        if verbose:
            for kind, v in sorted(kinds.items()):
                print(f"|   | | | | {kind} | {', '.join(sorted(v))} |")
    print()
    print(f"Each figure includes the {CONTEXT_FRAME}-byte switch frame"
          f" and, for runtime threads, the thread body's frame.")
    return 0


if __name__ == "__main__":
    sys.exit(main())

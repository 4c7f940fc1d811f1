#!/usr/bin/env python3
"""The benchmark's measuring run: extraction, memory, stub size, start-up and packing.

    bench.py BUILD REPO

Runs inside scripts/wine-session (WINEPREFIX and DISPLAY set, one wineserver up). BUILD is the
build folder of `make build`; the corpus lives in BUILD/bench/corpus, everything else the run makes
in BUILD/bench/work. Prints one markdown table per subject and writes them all to
REPO/docs/benchmark.md; the raw figures go to BUILD/bench/results.json.

Each command runs RUNS times (SFX_BENCH_RUNS, default 3), the tools of one case in turn within
each round, so that drift over the run touches every tool alike; a tool whose first run takes over
SLOW seconds (SFX_BENCH_SLOW, default 60) runs once. Figures are medians.

Timing:
- Windows programs are started by bench_probe.exe inside Wine, whose clock starts right before
  CreateProcessW. The stub is timed to its completion box (Options 0), which comes after the last
  file is closed; the reference under Wine to its exit. Both figures include the program's start
  under Wine; the stub's figure after its window became visible is shown as well, and the stub's
  extraction run without a window (extraction_run_bench.exe extract, a console program of the
  same code) to its exit, which splits the stub's extra time into its run and its GUI.
- The peers run under the same Wine, in the same rounds: NSIS installers (makensis, zlib, a
  preset InstallDir, only the progress page, AutoCloseWindow) are timed to their exit, which comes
  when they have closed their window after the last file; 7-Zip's Windows 7za.exe (npm package
  7zip-bin) to its exit. Every GUI program's first visible window is recorded too, and the start
  to a visible window of the stub, the minimal window program and the NSIS installers, each on a
  payload of one small file, is measured on its own.
- Native commands are timed around the process (wall clock) under /usr/bin/time, which gives the
  peak resident memory of the largest process of the command.
- The log box alone: bench_memo_probe.exe appends 10,000 lines of the stub's kind to the toolkit's
  log box in batches of 50, as its flush timer would put them in, and times each flush and the
  paint after it; the first batch's cost is compared with the mean of the last thousand lines.
- Every run's output is compared with the corpus byte for byte (diff -r), outside the timing.
- Outputs are removed and the disk synced before every run, outside the timing; before each
  Windows program of the extraction rounds the minimal window program is started and ended
  (wake_wine_display), since the first window after a few idle seconds costs more under Wine.
"""

import datetime
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

BUILD = os.path.abspath(sys.argv[1])
REPO = os.path.abspath(sys.argv[2])
RUNS = int(os.environ.get("SFX_BENCH_RUNS", "3"))
SLOW = float(os.environ.get("SFX_BENCH_SLOW", "60"))
FULL = os.environ.get("SFX_BENCH_FULL", "") == "1"
JOBS = os.cpu_count() or 1

CORPUS = os.path.join(BUILD, "bench", "corpus")
WORK = os.path.join(BUILD, "bench", "work")
ARCHIVES = os.path.join(WORK, "archives")
OUT = os.path.join(WORK, "out")
PREFIX = os.environ["WINEPREFIX"]
WINE_OUT = os.path.join(PREFIX, "drive_c", "bench", "out")

NATIVE_BIN = os.path.join(BUILD, "native", "bin")
WIN_BIN = os.path.join(BUILD, "win", "bin")
SFXKIT = os.path.join(NATIVE_BIN, "sfxkit")
REF = os.path.join(NATIVE_BIN, "bench_ref_inflate")
STUB = os.path.join(WIN_BIN, "stub.exe")
SEVEN_ZA = os.path.join(BUILD, "bench", "npm", "node_modules", "7zip-bin", "win", "ia32", "7za.exe")

# The stub's own extraction run (the same code, built for Windows) in a console program with no
# window, log box or completion box: what the stub costs beyond the reference apart from its GUI.
WINDOWLESS = "stub's run without its window (Wine)"
STUB_TOOL = "stub (Wine)"
DEFAULT_PACK = f"sfxkit pack (default level) --jobs {JOBS}"
SMALLEST_PACK = f"sfxkit pack --level 12 --jobs {JOBS}"
REF_WIN = "reference, Windows build (Wine)"

# The peers a person shipping a Windows program would pick instead of the stub, each on the same
# Wine: NSIS installers (zlib) with their log shown as installers usually show it, hidden, and
# not written at all; 7-Zip's Windows extractor on a zip and on a 7z archive of the same files.
NSIS_VARIANTS = {
    "show": "NSIS installer, log shown (Wine)",
    "hide": "NSIS installer, log hidden (Wine)",
    "none": "NSIS installer, no log (Wine)",
}
NSIS_SHOWN = NSIS_VARIANTS["show"]
SEVEN_ZA_ZIP = "7za x, zip (Wine)"
SEVEN_ZA_7Z = "7za x, 7z Deflate (Wine)"
PEERS = list(NSIS_VARIANTS.values()) + [SEVEN_ZA_ZIP, SEVEN_ZA_7Z]

SETS = {
    "mixed": "mixed corpus",
    "big": "1 GiB file",
    "many": "many small files",
}


def log(text):
    print(f"bench: {text}", file=sys.stderr, flush=True)


def set_size(path):
    total, count = 0, 0
    for root, _, files in os.walk(path):
        for name in files:
            total += os.path.getsize(os.path.join(root, name))
            count += 1
    return total, count


def clean(path):
    shutil.rmtree(path, ignore_errors=True)
    if os.path.exists(path):
        os.remove(path)
    os.sync()


# ---------------------------------------------------------------- running and timing


class Failure(Exception):
    pass


def native(cmd, cwd=None):
    """Runs cmd (a list, or a string for bash) once; returns (seconds, peak KiB)."""
    stats = os.path.join(WORK, "time.txt")
    if isinstance(cmd, str):
        cmd = ["bash", "-c", "set -o pipefail; " + cmd]
    start = time.perf_counter()
    proc = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", stats] + cmd, cwd=cwd,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    seconds = time.perf_counter() - start
    if proc.returncode != 0:
        raise Failure(f"{' '.join(cmd)} failed: {proc.stderr.strip()[-400:]}")
    with open(stats) as f:
        kb = int(f.read().split()[-1])
    return {"s": seconds, "kb": kb}


def probe(*args, hold_reader=None):
    """Runs bench_probe.exe under Wine; returns its key: value lines as a dict."""
    cmd = ["wine", "bench_probe.exe"] + list(args)
    proc = subprocess.Popen(cmd, cwd=WORK, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True, encoding="utf-8", errors="replace")
    values = {}
    for line in proc.stdout:
        key, _, value = line.rstrip("\n").partition(": ")
        if key == "holding" and hold_reader:
            values["proc"] = hold_reader()
        values.setdefault(key, []).append(value)
    proc.wait()
    if "error" in values:
        raise Failure(f"bench_probe {' '.join(args)}: {values['error'][0]}")
    return values


def wake_wine_display():
    """Starts and ends the minimal window program, outside any timing. After a few seconds in
    which no Windows program opened a window (the native tools' turns), the next window of the
    session comes 0.15-0.25 s later than usual (measured here; an X request alone does not help),
    which is the idle Wine session's cost, not the program's; every Windows program of the
    extraction rounds is started after this, the reference and the windowless run too."""
    probe("start", "bench_min_window.exe")


def wine_unix_peak_kb(exe_name):
    """VmHWM of the Linux process that runs exe_name under Wine, read from /proc."""
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                cmdline = f.read().decode("utf-8", "replace")
            if exe_name not in cmdline or "bench_probe" in cmdline:
                continue
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        return int(line.split()[1])
        except OSError:
            continue
    return None


# The machine's 1-minute load average, sampled before every run of rounds().
LOADS = []


def rounds(tools, prepare=None, check=None):
    """tools: {name: run()} each returning a dict of figures; check(name), when given, runs after
    each run, outside the timing. Returns {name: [dict...]}."""
    results = {name: [] for name in tools}
    for r in range(RUNS):
        for name, run in tools.items():
            if r > 0 and results[name] and results[name][0].get("once"):
                continue
            if prepare:
                prepare(name)
            LOADS.append(float(load_average()))
            figures = run()
            if check:
                check(name)
            if r == 0 and figures["s"] > SLOW:
                figures["once"] = True
            results[name].append(figures)
            log(f"  {name}: {figures['s']:.2f} s")
    return results


def median(results, key="s"):
    values = [r[key] for r in results if r.get(key) is not None]
    return statistics.median(values) if values else None


def runs_note(results):
    return f"{len(results)}"


# ---------------------------------------------------------------- preparation


def wine_path(path):
    """The Windows path of a host path: Wine's drive Z: is the host's root."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def nsis_script(src, out, install_dir, variant):
    """An installer as NSIS users make one for a preset folder: no pages but the progress page,
    which closes itself when done; variant says what its log does."""
    lines = [
        "Unicode true",
        'Name "bench"',
        f'OutFile "{out}"',
        "SetCompressor zlib",
        "RequestExecutionLevel user",
        f'InstallDir "{install_dir}"',
        "Page instfiles",
        f"ShowInstDetails {'hide' if variant == 'hide' else 'show'}",
        "AutoCloseWindow true",
        "Section",
    ]
    if variant == "none":
        lines.append("  SetDetailsPrint none")
    lines += ['  SetOutPath "$INSTDIR"', f'  File /r "{src}/*"', "SectionEnd", ""]
    return "\n".join(lines)


def nsis_installer(name, src, variant, install_dir):
    """(path of the installer of src, the job that makes it or None when it is up to date)."""
    exe = os.path.join(ARCHIVES, f"{name}-nsis-{variant}.exe")
    script_path = exe[:-4] + ".nsi"
    script = nsis_script(src, exe + ".part", install_dir, variant)
    try:
        with open(script_path) as f:
            current = f.read() == script and os.path.exists(exe)
    except OSError:
        current = False
    if current:
        return exe, None
    with open(script_path, "w") as f:
        f.write(script)
    return exe, (f"rm -f {exe} {exe}.part && makensis -V1 {script_path} && mv {exe}.part {exe}",
                 None)


def make_archives():
    """The equivalent archives of each set, made once: zip and tar.gz at level 6, a 7z archive
    with the Deflate method (7-Zip's default level 5; solid, as 7-Zip makes them) and the NSIS
    installers."""
    os.makedirs(ARCHIVES, exist_ok=True)
    jobs = []
    for name in SETS:
        src = os.path.join(CORPUS, name)
        zip6 = os.path.join(ARCHIVES, f"{name}-6.zip")
        tgz6 = os.path.join(ARCHIVES, f"{name}-6.tar.gz")
        deflate7z = os.path.join(ARCHIVES, f"{name}-deflate.7z")
        if not os.path.exists(zip6):
            jobs.append((f"rm -f {zip6}.part && zip -q -r -6 {zip6}.part . && mv {zip6}.part {zip6}",
                         src))
        if not os.path.exists(tgz6):
            jobs.append((f"tar -cf - -C {src} . | pigz -p {JOBS} -6 > {tgz6}.part && "
                         f"mv {tgz6}.part {tgz6}", None))
        if not os.path.exists(deflate7z):
            jobs.append((f"rm -f {deflate7z}.part && 7zz a -t7z -m0=Deflate -bd -bso0 "
                         f"{deflate7z}.part '*' && mv {deflate7z}.part {deflate7z}", src))
        for variant in NSIS_VARIANTS:
            _, job = nsis_installer(name, src, variant, f"C:\\bench\\out\\nsis-{name}")
            if job:
                jobs.append(job)
    if jobs:
        log(f"making {len(jobs)} archives to extract (once)")
        with ThreadPoolExecutor(len(jobs)) as pool:
            for f in [pool.submit(native, cmd, cwd) for cmd, cwd in jobs]:
                f.result()


def pack_sfx(src, out, target, level=None):
    """sfxkit pack at its default level, or at level."""
    levels = [] if level is None else ["--level", str(level)]
    return native([SFXKIT, "pack", src, "-o", out, "--target-dir", target] + levels +
                  ["--jobs", str(JOBS), "--quiet", "--stub", STUB])


def same_tree(a, b):
    proc = subprocess.run(["diff", "-rq", a, b], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True)
    if proc.returncode != 0:
        raise Failure(f"{b} differs from {a}: {proc.stdout[:400]}")


# ---------------------------------------------------------------- the subjects


def bench_extraction(name):
    src = os.path.join(CORPUS, name)
    size, count = set_size(src)
    sfx = f"{name}.exe"
    pack_sfx(src, os.path.join(WORK, sfx), f"C:\\bench\\out\\{name}")
    zip6 = os.path.join(ARCHIVES, f"{name}-6.zip")
    tgz6 = os.path.join(ARCHIVES, f"{name}-6.tar.gz")
    deflate7z = os.path.join(ARCHIVES, f"{name}-deflate.7z")
    native_out = os.path.join(OUT, name)
    # Where each tool writes: the stub and its windowless run extract to the folder the payload
    # presets, an NSIS installer to its InstallDir.
    outputs = {
        STUB_TOOL: os.path.join(WINE_OUT, name),
        WINDOWLESS: os.path.join(WINE_OUT, name),
        REF_WIN: os.path.join(WINE_OUT, f"ref-{name}"),
        SEVEN_ZA_ZIP: os.path.join(WINE_OUT, f"7za-{name}"),
        SEVEN_ZA_7Z: os.path.join(WINE_OUT, f"7za-{name}"),
    }
    for label in NSIS_VARIANTS.values():
        outputs[label] = os.path.join(WINE_OUT, f"nsis-{name}")

    def stub():
        v = probe("extract", sfx)
        if not any("自解压完成" in t for t in v.get("dialog-text", [])):
            raise Failure(f"the stub's box for {name} is not the completion box: {v}")
        total = float(v["dialog-ms"][0]) / 1000
        window = float(v["window-ms"][0]) / 1000
        return {"s": total, "after_window": total - window, "window": window}

    def run(*args):
        v = probe("run", *args)
        if v.get("exit-code", ["?"])[0] != "0":
            raise Failure(f"{' '.join(args)} for {name} did not complete: {v}")
        return {"s": float(v["exit-ms"][0]) / 1000}

    def installer(variant):
        exe = os.path.join(ARCHIVES, f"{name}-nsis-{variant}.exe")

        def go():
            v = probe("watch", exe)
            if v.get("exit-code", ["?"])[0] != "0":
                raise Failure(f"the NSIS installer {exe} did not complete: {v}")
            return {"s": float(v["exit-ms"][0]) / 1000, "window": float(v["window-ms"][0]) / 1000}
        return go

    def seven_za(archive):
        return lambda: run("7za.exe", "x", "-y", "-bd", "-bso0", "-bsp0",
                           f"-oC:\\bench\\out\\7za-{name}", wine_path(archive))

    tools = {
        STUB_TOOL: stub,
        REF_WIN: lambda: run("bench_ref_inflate.exe", "extract", sfx,
                             f"C:\\bench\\out\\ref-{name}"),
        WINDOWLESS: lambda: run("extraction_run_bench.exe", "extract", sfx),
    }
    tools.update({label: installer(variant) for variant, label in NSIS_VARIANTS.items()})
    tools[SEVEN_ZA_ZIP] = seven_za(zip6)
    tools[SEVEN_ZA_7Z] = seven_za(deflate7z)
    tools.update({
        "reference, native": lambda: native([REF, "extract", os.path.join(WORK, sfx), native_out]),
        "unzip": lambda: native(["unzip", "-q", "-o", zip6, "-d", native_out]),
        "7zz x": lambda: native(["7zz", "x", "-y", "-bd", "-bso0", f"-o{native_out}", zip6]),
        "tar -xzf": lambda: native(["tar", "-xzf", tgz6, "-C", native_out]),
        "pigz -dc \\| tar -x": lambda: native(f"pigz -dc {tgz6} | tar -xf - -C {native_out}"),
    })

    def prepare(tool):
        for path in set(outputs.values()) | {native_out}:
            clean(path)
        os.makedirs(native_out)
        if tool in outputs:
            wake_wine_display()

    # Every run's output is compared with the corpus, byte for byte: a figure of a run that
    # extracted wrongly is void.
    def check(tool):
        same_tree(src, outputs.get(tool, native_out))

    log(f"extraction: {SETS[name]} ({count} files, {size / 1e6:.0f} MB)")
    results = rounds(tools, prepare, check)
    prepare(None)
    clean(os.path.join(WORK, sfx))
    return {"size": size, "count": count, "results": results}


def bench_memory():
    log("memory: largest entry 10 MB against 1.5 GiB")
    figures = {}
    for name in ("mem-small", "mem-large"):
        src = os.path.join(CORPUS, name)
        sfx = f"{name}.exe"
        packed = pack_sfx(src, os.path.join(WORK, sfx), f"C:\\bench\\out\\{name}")
        runs = []
        for _ in range(max(2, RUNS - 1)):
            clean(os.path.join(WINE_OUT, name))
            v = probe("extract", "--hold", "500", sfx, hold_reader=lambda: wine_unix_peak_kb(sfx))
            runs.append({"s": float(v["dialog-ms"][0]) / 1000,
                         "ws": int(v["peak-working-set-kb"][0]),
                         "private": int(v["peak-pagefile-kb"][0]),
                         "hwm": v.get("proc")})
            log(f"  {name}: peak working set {runs[-1]['ws']} KiB, VmHWM {runs[-1]['hwm']} KiB")
        same_tree(src, os.path.join(WINE_OUT, name))
        clean(os.path.join(WINE_OUT, name))
        clean(os.path.join(WORK, sfx))
        figures[name] = {"runs": runs, "largest": os.path.getsize(os.path.join(src, "largest.gz")),
                         "pack": packed}
    return figures


def bench_stub_size_and_startup():
    log("stub size and start-up")
    size = os.path.getsize(STUB)
    stripped = os.path.join(WORK, "stub.stripped.exe")
    subprocess.run(["i686-w64-mingw32-strip", "-o", stripped, STUB], check=True)
    stripped_size = os.path.getsize(stripped)
    os.remove(stripped)
    dump = subprocess.run(["i686-w64-mingw32-objdump", "-p", STUB], stdout=subprocess.PIPE,
                          text=True).stdout
    dlls = sorted(set(re.findall(r"DLL Name: (\S+)", dump)), key=str.lower)

    tiny = os.path.join(WORK, "tiny")
    clean(tiny)
    os.makedirs(tiny)
    with open(os.path.join(tiny, "readme.txt"), "w") as f:
        f.write("hello\n")
    pack_sfx(tiny, os.path.join(WORK, "tiny.exe"), "C:\\bench\\out\\tiny")
    programs = {"stub": "tiny.exe", "minimal": "bench_min_window.exe"}
    jobs = []
    for variant, label in NSIS_VARIANTS.items():
        exe, job = nsis_installer("tiny", tiny, variant, "C:\\bench\\out\\nsis-tiny")
        programs[label] = exe
        if job:
            jobs.append(job)
    for cmd, cwd in jobs:
        native(cmd, cwd)
    # Every program once untimed: the first start of each loads Wine's DLLs from disk.
    for exe in programs.values():
        probe("start", exe)
    results = {key: [] for key in programs}
    for _ in range(max(10, RUNS * 3)):
        for key, exe in programs.items():
            v = probe("start", exe)
            results[key].append({"s": float(v["window-ms"][0]) / 1000})
    clean(os.path.join(WINE_OUT, "tiny"))
    clean(os.path.join(WINE_OUT, "nsis-tiny"))
    memo = memo_probe()
    log("  " + ", ".join(f"{key} {median(runs) * 1000:.0f} ms" for key, runs in results.items()))
    return {"size": size, "stripped": stripped_size, "dlls": dlls, "results": results,
            "memo": memo}


def memo_probe():
    """The log box's flush cost at its start and with 10,000 lines in it (bench_memo_probe)."""
    proc = subprocess.run(["wine", "bench_memo_probe.exe", "10000", "50"], cwd=WORK,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    values = dict(line.split(": ", 1) for line in proc.stdout.splitlines() if ": " in line)
    if proc.returncode != 0 or "first" not in values:
        raise Failure(f"bench_memo_probe failed: {proc.stdout[-400:]}")
    memo = {"first": float(values["first"].split()[0]), "last": float(values["last"].split()[0]),
            "lines": [line for line in proc.stdout.splitlines() if line.startswith("lines ")]}
    log(f"  log box: a flush and its paint {memo['first']:.1f} ms over the first thousand lines, "
        f"{memo['last']:.1f} ms over the last")
    return memo


def bench_packing(name, src, with_slow_tools):
    size, count = set_size(src)
    pack_dir = os.path.join(WORK, "pack")
    os.makedirs(pack_dir, exist_ok=True)
    outputs = {}

    def tool(label, filename, make):
        out = os.path.join(pack_dir, filename)
        outputs[label] = out

        def run():
            clean(out)
            figures = make(out)
            figures["bytes"] = os.path.getsize(out)
            return figures
        return run

    tools = {}
    levels = {}
    # sfxkit at its default level and at its smallest, each against pigz at the zlib level it is
    # measured against (6 for the default, 9 for level 12).
    for label, level, zlib_level in ((DEFAULT_PACK, None, 6), (SMALLEST_PACK, 12, 9)):
        levels[label] = zlib_level
        tools[label] = tool(label, f"sfxkit-{level or 'default'}.exe",
                            lambda out, level=level: pack_sfx(src, out, "C:\\bench\\out\\p",
                                                              level))
    for level in (6, 9):
        levels[f"pigz -p {JOBS} -{level} (tar stream)"] = level
        tools[f"pigz -p {JOBS} -{level} (tar stream)"] = tool(
            f"pigz {level}", f"pigz-{level}.tar.gz",
            lambda out, level=level: native(f"tar -cf - -C {src} . | pigz -p {JOBS} -{level} > {out}"))
    for level in (6, 9) if with_slow_tools else (6,):
        levels[f"zlib, one thread, level {level}"] = level
        tools[f"zlib, one thread, level {level}"] = tool(
            f"zlib {level}", f"zlib-{level}.payload",
            lambda out, level=level: native([REF, "pack", str(level), out, src]))
    if with_slow_tools:
        levels["zip -9"] = levels["7zz a -tzip -mx=9"] = 9
        tools["zip -9"] = tool("zip 9", "zip-9.zip",
                               lambda out: native(["zip", "-q", "-r", "-9", out, "."], cwd=src))
        tools["7zz a -tzip -mx=9"] = tool(
            "7z 9", "7z-9.zip",
            lambda out: native(["7zz", "a", "-tzip", "-mx=9", "-bd", "-bso0", out, "*"], cwd=src))
    log(f"packing: {name} ({count} files, {size / 1e6:.0f} MB)")
    results = rounds(tools)
    clean(pack_dir)
    return {"size": size, "count": count, "results": results, "levels": levels}


# ---------------------------------------------------------------- the table


def fmt_rate(mb_per_s):
    return f"{mb_per_s:.0f}" if mb_per_s >= 10 else f"{mb_per_s:.2f}"


def fmt_s(seconds):
    return "n/a" if seconds is None else (f"{seconds:.2f}" if seconds < 100 else f"{seconds:.0f}")


def extraction_table(name, data):
    res = data["results"]
    stub = median(res[STUB_TOOL])
    stub_after = median(res[STUB_TOOL], "after_window")
    mb = data["size"] / 1e6
    lines = [f"### Extraction: {SETS[name]} ({data['count']} files, {mb:.0f} MB)", "",
             "| program | runs | median s | MB/s | its time / stub's | first window visible, s |",
             "|---|---:|---:|---:|---:|---:|"]
    for tool, runs in res.items():
        t = median(runs)
        window = median(runs, "window")
        lines.append(f"| {tool} | {runs_note(runs)} | {fmt_s(t)} | {fmt_rate(mb / t)} | "
                     f"{t / stub:.2f} | {'' if window is None else fmt_s(window)} |")
    lines.append(f"| stub, from its window being visible | {runs_note(res[STUB_TOOL])} | "
                 f"{fmt_s(stub_after)} | {fmt_rate(mb / stub_after)} | {stub_after / stub:.2f} | |")
    ref = median(res[REF_WIN])
    windowless = median(res[WINDOWLESS])
    window = median(res[STUB_TOOL], "window")
    lines.append("")
    def than_reference(seconds):
        return (f"{fmt_s(seconds)} s more than" if seconds >= 0
                else f"{fmt_s(-seconds)} s less than")
    lines.append(f"The stub against the Windows-built reference: it takes {than_reference(stub - ref)} "
                 f"the reference; the same extraction run in a console program with no window "
                 f"takes {than_reference(windowless - ref)} the reference (both counted from the "
                 f"process's start), " + (
                     f"and the remaining {fmt_s(stub - windowless)} s are the GUI: the window's "
                     f"start ({fmt_s(window)} s from the process's start to the window being "
                     f"visible), the log box, the message pumping and the completion box."
                     if stub >= windowless else
                     f"and the stub with its window took {fmt_s(windowless - stub)} s less than "
                     f"that run, so the GUI's cost (its window visible {fmt_s(window)} s after "
                     f"the process's start, the log box, the pumping, the completion box) does not "
                     f"show here."))
    return lines


def peers_table(extraction):
    """Per corpus: the stub against each peer, the reference loop and its own windowless run."""
    columns = PEERS + [REF_WIN]
    lines = ["### The stub against its peers", "",
             "Each figure is the other program's median time divided by the stub's, from the same "
             "rounds (above 1: the stub is faster). The window's share is what the stub takes "
             "beyond its own extraction run without a window.", "",
             "| corpus | stub s | " + " | ".join(c.replace(" (Wine)", "") for c in columns)
             + " | window's share |",
             "|---|---:|" + "---:|" * len(columns) + "---:|"]
    for name, data in extraction.items():
        res = data["results"]
        stub = median(res[STUB_TOOL])
        windowless = median(res[WINDOWLESS])
        cells = [f"{median(res[c]) / stub:.2f} ×" for c in columns]
        lines.append(f"| {SETS[name]} | {fmt_s(stub)} | " + " | ".join(cells)
                     + f" | {100 * (stub / windowless - 1):+.0f} % |")
    return lines


def packing_table(name, data):
    res = data["results"]
    mb = data["size"] / 1e6
    lines = [f"### Packing: {name} ({data['count']} files, {mb:.0f} MB)", "",
             "| packer | runs | median s | MB/s | peak RSS MB | output MB | time / pigz same level "
             "| size / pigz same level |",
             "|---|---:|---:|---:|---:|---:|---:|---:|"]
    pigz = {lvl: next(v for k, v in res.items() if k.startswith("pigz") and k.endswith(f"-{lvl} (tar stream)"))
            for lvl in (6, 9)}
    for tool, runs in res.items():
        t = median(runs)
        base = pigz[data["levels"][tool]]
        size = runs[0]["bytes"]
        lines.append(f"| {tool} | {runs_note(runs)} | {fmt_s(t)} | {mb / t:.0f} | "
                     f"{median(runs, 'kb') / 1024:.0f} | {size / 1e6:.2f} | {t / median(base):.2f} | "
                     f"{size / base[0]['bytes']:.4f} |")
    return lines


def build_report(extraction, memory, stub, packing):
    lines = peers_table(extraction) + [""]
    for name, data in extraction.items():
        lines += extraction_table(name, data) + [""]

    small, large = memory["mem-small"], memory["mem-large"]
    ws_small = median(small["runs"], "ws")
    ws_large = median(large["runs"], "ws")
    hwm_small = median(small["runs"], "hwm")
    hwm_large = median(large["runs"], "hwm")
    lines += ["### Memory of the stub's process (extraction under Wine)", "",
              "| largest entry | runs | peak working set KiB (Windows view) | VmHWM KiB (Linux view) "
              "| peak private bytes KiB | median s to the box |", "|---|---:|---:|---:|---:|---:|"]
    pv_small, pv_large = median(small["runs"], "private"), median(large["runs"], "private")
    for label, d, ws, hwm, pv in (("10 MB", small, ws_small, hwm_small, pv_small),
                                  ("1.5 GiB, incompressible", large, ws_large, hwm_large, pv_large)):
        lines.append(f"| {label} | {len(d['runs'])} | {ws:.0f} | "
                     f"{'n/a' if hwm is None else f'{hwm:.0f}'} | {pv:.0f} | "
                     f"{fmt_s(median(d['runs']))} |")
    lines.append(f"| difference | | {ws_large - ws_small:+.0f} | "
                 f"{'n/a' if hwm_large is None or hwm_small is None else f'{hwm_large - hwm_small:+.0f}'}"
                 f" | {pv_large - pv_small:+.0f} | |")
    lines.append("")
    lines.append(f"sfxkit pack of the 1.5 GiB set: {large['pack']['s']:.1f} s, peak RSS "
                 f"{large['pack']['kb'] / 1024:.0f} MB (10 MB set: {small['pack']['kb'] / 1024:.0f} MB).")
    lines.append("")

    st, mi = median(stub["results"]["stub"]), median(stub["results"]["minimal"])
    lines += ["### Stub size and start-up", "",
              "| figure | value |", "|---|---:|",
              f"| stub.exe as shipped | {stub['size']} bytes ({stub['size'] / 1024:.1f} KiB) |",
              f"| stub.exe stripped again | {stub['stripped']} bytes |",
              f"| DLLs it imports | {', '.join(stub['dlls'])} |"]
    names = {"stub": "stub, one small file", "minimal": "minimal Win32 program"}
    for key, runs in stub["results"].items():
        t = median(runs)
        lines.append(f"| start to visible window, {names.get(key, key.replace(' (Wine)', ''))} "
                     f"(median of {len(runs)}) | {t * 1000:.0f} ms ({t / mi:.3f} × minimal) |")
    lines.append("")
    lines += ["### The log box as it fills (bench_memo_probe, batches of 50 lines)", "",
              "| lines in the box | flush, ms | paint after it, ms |", "|---:|---:|---:|"]
    for line in stub["memo"]["lines"]:
        m = re.match(r"lines (\d+): flush ([\d.]+) ms, paint ([\d.]+) ms", line)
        if m:
            lines.append(f"| {m.group(1)} | {m.group(2)} | {m.group(3)} |")
    lines.append("")

    for name, data in packing.items():
        lines += packing_table(name, data) + [""]

    # Targets.
    def verdict(ok):
        return "met" if ok else "**missed**"
    t_lines = ["### Targets", "", "| target | figure | verdict |", "|---|---|---|"]
    for name, data in extraction.items():
        res = data["results"]
        s = median(res[STUB_TOOL])
        for peer, factor in ((SEVEN_ZA_ZIP, 1.5), (SEVEN_ZA_7Z, 1.5), (NSIS_SHOWN, 2)):
            o = median(res[peer])
            short = peer.replace(" (Wine)", "")
            t_lines.append(f"| extraction ({SETS[name]}): stub ≥ {factor} × faster than {short} | "
                           f"{o / s:.2f} × (stub {fmt_s(s)} s, {short} {fmt_s(o)} s) | "
                           f"{verdict(o / s >= factor)} |")
        # The Windows-built zlib loop is the peer to beat: clearly on the mixed corpus, and never
        # to lose to it elsewhere.
        ref = median(res[REF_WIN])
        factor = 1.4 if name == "mixed" else 1.0
        t_lines.append(f"| extraction ({SETS[name]}): stub ≥ {factor} × faster than the "
                       f"Windows-built zlib loop | {ref / s:.2f} × (stub {fmt_s(s)} s, zlib loop "
                       f"{fmt_s(ref)} s; its run without a window: "
                       f"{ref / median(res[WINDOWLESS]):.2f} ×) | {verdict(ref / s >= factor)} |")
        if name in ("mixed", "many"):
            # The window's own cost: what the stub takes beyond its run without a window and the
            # start of a minimal window program.
            windowless = median(res[WINDOWLESS])
            allowed = (windowless + mi) * 1.05
            t_lines.append(f"| extraction ({SETS[name]}): stub ≤ 1.05 × (its run without a window "
                           f"+ a minimal window program's start) | {fmt_s(s)} s against "
                           f"{fmt_s(allowed)} s ({fmt_s(windowless)} s + {mi * 1000:.0f} ms, +5 %; "
                           f"the window beyond both: {1000 * (s - windowless - mi):+.0f} ms) | "
                           f"{verdict(s <= allowed)} |")
    diff_mb = (ws_large - ws_small) / 1024
    t_lines.append(f"| memory: 1.5 GiB case within 2 MB of the 10 MB case | "
                   f"{diff_mb:+.2f} MB (peak working set) | {verdict(abs(diff_mb) <= 2)} |")
    kib = stub["size"] / 1024
    t_lines.append(f"| stub ≤ 160 KiB | {kib:.1f} KiB | {verdict(stub['size'] <= 160 * 1024)} |")
    t_lines.append(f"| start-up ≤ 1.25 × minimal Win32 program | {st / mi:.3f} × "
                   f"({st * 1000:.0f} ms against {mi * 1000:.0f} ms) | {verdict(st / mi <= 1.25)} |")
    memo = stub["memo"]
    t_lines.append(f"| log box: a flush at 10,000 lines costs what one at the start does (≤ 1.2 ×) | "
                   f"{memo['last'] / memo['first']:.2f} × (median flush and paint of 50 lines: "
                   f"{memo['first']:.1f} ms over the first thousand, {memo['last']:.1f} ms over the "
                   f"last) | "
                   f"{verdict(memo['last'] <= 1.2 * memo['first'])} |")
    for name, data in packing.items():
        res = data["results"]
        default = res[DEFAULT_PACK]
        pigz6 = res[f"pigz -p {JOBS} -6 (tar stream)"]
        speed = median(pigz6) / median(default)
        size_ratio = default[0]["bytes"] / pigz6[0]["bytes"]
        t_lines.append(f"| packing ({name}): default level ≥ 1.5 × faster than pigz -p {JOBS} -6 "
                       f"at no larger output | {speed:.2f} × faster, output {size_ratio:.4f} × | "
                       f"{verdict(speed >= 1.5 and size_ratio <= 1)} |")
        zlib9 = res.get("zlib, one thread, level 9")
        if zlib9:
            # The zlib baseline is a payload alone; sfxkit's output also holds the stub, so the
            # like-for-like figure leaves the stub out.
            whole = res[SMALLEST_PACK][0]["bytes"]
            smaller_whole = 1 - whole / zlib9[0]["bytes"]
            smaller = 1 - (whole - stub["size"]) / zlib9[0]["bytes"]
            t_lines.append(f"| packing ({name}): --level 12 output ≥ 3 % smaller than zlib level 9 "
                           f"| payload {100 * smaller:.2f} % smaller ({(whole - stub['size']) / 1e6:.2f}"
                           f" MB against {zlib9[0]['bytes'] / 1e6:.2f} MB; with the stub's "
                           f"{stub['size'] / 1024:.1f} KiB {100 * smaller_whole:.2f} %) | "
                           f"{verdict(smaller >= 0.03)} |")
        rss = median(default, "kb") / 1024
        bound = 64 + 4 * JOBS
        t_lines.append(f"| packing ({name}): memory ≈ 64 MB + a few MB a thread (≤ {bound} MB here) | "
                       f"{rss:.0f} MB | {verdict(rss <= bound)} |")
    return t_lines + [""] + lines


def machine_line():
    cpu = "unknown CPU"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    wine = subprocess.run(["wine", "--version"], stdout=subprocess.PIPE, text=True).stdout.strip()
    return (f"{datetime.datetime.utcnow():%Y-%m-%d %H:%M} UTC; `nproc` = {JOBS}; {cpu}; "
            f"{platform.system()} {platform.release()}; {wine}")


def load_average():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def main():
    started = time.perf_counter()
    load_at_start = load_average()
    os.makedirs(WORK, exist_ok=True)
    for exe in ("bench_probe.exe", "bench_ref_inflate.exe", "bench_min_window.exe",
                "extraction_run_bench.exe", "bench_memo_probe.exe"):
        shutil.copy(os.path.join(WIN_BIN, exe), WORK)
    shutil.copy(SEVEN_ZA, WORK)
    make_archives()

    stub = bench_stub_size_and_startup()
    extraction = {name: bench_extraction(name) for name in SETS}
    memory = bench_memory()
    packing = {
        "mixed corpus": bench_packing("mixed corpus", os.path.join(CORPUS, "mixed"), True),
        "1 GiB file": bench_packing("1 GiB file", os.path.join(CORPUS, "big"), FULL),
    }
    minutes = (time.perf_counter() - started) / 60

    head = [f"Measured {machine_line()}. Medians of up to {RUNS} runs (a command whose first run "
            f"took over {SLOW:.0f} s ran once); ratios from the same run. The whole run took "
            f"{minutes:.1f} minutes; the 1-minute load average was {load_at_start} at its start and "
            f"{load_average()} at its end, and before the runs it timed {min(LOADS):.1f} at least, "
            f"{statistics.median(LOADS):.1f} in the median and {max(LOADS):.1f} at most (other "
            f"work on the machine makes every figure slower and noisier, the Wine ones most).", ""]
    if not FULL:
        head += ["On the 1 GiB file alone, zip -9, 7zz -mx=9 and one-thread zlib at level 9 are "
                 "left out (each a single thread on one file, minutes a run); "
                 "`SFX_BENCH_FULL=1 make bench` adds them.", ""]
    with open(os.path.join(BUILD, "bench", "results.json"), "w") as f:
        json.dump({"extraction": extraction, "memory": memory, "stub": stub,
                   "packing": packing}, f, indent=1)
    body = build_report(extraction, memory, stub, packing)
    text = "\n".join(head + body)
    print(text)
    doc = ["# Benchmark", "",
           "The latest figures of `make bench` (scripts/bench, bench/bench.py); how each is "
           "measured is described at the top of bench/bench.py.", ""] + head + body
    with open(os.path.join(REPO, "docs", "benchmark.md"), "w") as f:
        f.write("\n".join(doc))
    log(f"done in {minutes:.1f} minutes; table written to docs/benchmark.md")


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        log(f"FAILED: {failure}")
        sys.exit(1)

#!/usr/bin/env python3
"""Runs the kernel port's checks on an emulated Cortex-M33 and compares them
with the simulated board's.

1. Builds the mps2-an505 check image and its broken-switch variant with the
   device toolchain (cmake/arm-none-eabi.cmake) in --build.
2. Runs the host checks (--host, the test_port_host program) and the image
   under QEMU (-icount: the same instructions give the same run); the
   "check ..." lines must be the same.
3. The endings of the image's run: the crash report's register dump (r1..r11
   as the image set them), a stack overflow into the MPU guard, one past the
   stack's bottom caught by PSPLIM.
4. The broken switch (r11 not restored) must be caught by the checks.

Exit 0 when all holds, 1 otherwise, 77 (skipped) without qemu-system-arm or
arm-none-eabi-gcc.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

QEMU = "qemu-system-arm"
QEMU_TIME_LIMIT = 120  # wall seconds per run; a run takes about 2
SCENARIO_ADDRESS = 0x103FFFFC  # port_an505_scenario (an505.ld)
SCENARIOS = {"crash_report": 0, "stack_guard": 1, "stack_limit": 2}

failures = []
passes = 0


def verdict(name, ok, detail=""):
    global passes
    if ok:
        passes += 1
        print(f"ok   {name}")
    else:
        failures.append(name)
        print(f"FAIL {name}" + (f": {detail}" if detail else ""))


def check_lines(text):
    return [line for line in text.replace("\r", "").split("\n")
            if line.startswith("check ") or line == "checks done"]


def build(source, build_dir):
    toolchain = os.path.join(source, "cmake", "arm-none-eabi.cmake")
    configure = ["cmake", "-S", source, "-B", build_dir, "-G", "Ninja",
                 "-DCMAKE_BUILD_TYPE=MinSizeRel", f"-DCMAKE_TOOLCHAIN_FILE={toolchain}"]
    if shutil.which("ccache"):
        configure += ["-DCMAKE_C_COMPILER_LAUNCHER=ccache", "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"]
    for command in (configure, ["cmake", "--build", build_dir, "-j", "2", "--target",
                                "port_checks_an505", "port_checks_an505_broken"]):
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if result.returncode != 0:
            print(result.stdout)
            print(f"compare_port_checks: building the an505 image failed: {' '.join(command)}")
            sys.exit(1)
    return os.path.join(build_dir, "tests", "port", "an505")


def run_qemu(elf, scenario):
    command = [QEMU, "-M", "mps2-an505", "-kernel", elf, "-icount", "shift=4,sleep=off",
               "-no-reboot", "-serial", "stdio", "-display", "none", "-monitor", "none",
               "-device", f"loader,addr={SCENARIO_ADDRESS:#x},data={scenario},data-len=4"]
    try:
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                timeout=QEMU_TIME_LIMIT)
    except subprocess.TimeoutExpired as e:
        out = (e.stdout or b"").decode("utf-8", "replace")
        print(out)
        verdict(f"qemu run of {os.path.basename(elf)} (scenario {scenario}) within "
                f"{QEMU_TIME_LIMIT} s", False)
        return out
    return result.stdout.decode("utf-8", "replace").replace("\r", "")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--host", required=True)
    args = parser.parse_args()

    for tool, package in ((QEMU, "qemu-system-arm"), ("arm-none-eabi-gcc", "gcc-arm-none-eabi")):
        if not shutil.which(tool):
            print(f"SKIPPED: {tool} not found (Debian package {package}; tools/setup.sh installs it)")
            return 77

    image_dir = build(args.source, args.build)
    image = os.path.join(image_dir, "port_checks_an505.elf")
    broken = os.path.join(image_dir, "port_checks_an505_broken.elf")

    host = subprocess.run([args.host, "--gtest_filter=PortChecks.*"], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    host_lines = check_lines(host.stdout)
    verdict("host checks all pass", host.returncode == 0 and host_lines[-1:] == ["checks done"],
            host.stdout[-2000:])

    runs = {name: run_qemu(image, number) for name, number in SCENARIOS.items()}
    device_lines = check_lines(runs["crash_report"])
    for line in device_lines:
        print(f"     qemu: {line}")
    verdict("qemu checks all pass", device_lines[-1:] == ["checks done"] and
            all(line.endswith(": ok") for line in device_lines[:-1]))
    verdict("qemu lines equal the host's", device_lines == host_lines,
            "\n  host: " + "\n  host: ".join(host_lines) + "\n  qemu: " + "\n  qemu: ".join(device_lines))
    for name, run in runs.items():
        verdict(f"qemu run '{name}' runs every check first", check_lines(run) == device_lines)

    # the crash report: context, message and the registers the image set
    report = runs["crash_report"]
    expected = ["[CRASH][Test] Register dump check"] + [
        f"\tr{i} : {format(i * 0x11111111, 'x')}" for i in range(1, 12)]
    missing = [line for line in expected if line not in report]
    verdict("crash report: context, message, r1..r11", not missing, f"missing {missing!r}")
    verdict("crash report: stack watermark and heap figures",
            re.search(r"\tstack watermark: \d+\n\t     heap total: 1048576\n\t      heap free: \d+\n"
                      r"\t heap watermark: \d+\n", report) is not None)
    verdict("crash report: restart", "Rebooting system." in report)

    guard = runs["stack_guard"]
    verdict("stack overflow into the guard: memory fault report",
            " - data access violation\n" in guard and " -- MPU fault, possibly stack overflow" in guard
            and "[CRASH][ISR MemMgmt] MemManage" in guard, guard[-1200:])
    limit = runs["stack_limit"]
    verdict("stack overflow past the bottom: PSPLIM usage fault",
            "Usage fault\n - stack overflow\n" in limit and "[CRASH][ISR UsageFault] UsageFault" in limit,
            limit[-1200:])

    broken_lines = check_lines(run_qemu(broken, SCENARIOS["crash_report"]))
    for line in broken_lines:
        print(f"     broken switch: {line}")
    verdict("broken switch caught: register check fails",
            "check registers_across_switch: FAIL a register changed across a switch" in broken_lines)
    verdict("broken switch caught: lines differ from the host's", broken_lines != host_lines)

    print(f"{passes} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

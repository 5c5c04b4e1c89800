"""Turns the benchmark outputs in bench/out into docs/PERFORMANCE.md."""
import json
import os
import statistics
import sys

out = sys.argv[1]
jobs = json.load(open(os.path.join(out, "jobs.json")))
window = json.load(open(os.path.join(out, "window.json")))
rss = []
for name in sorted(os.listdir(out)):
    if name.startswith("rss."):
        text = open(os.path.join(out, name)).read().strip()
        if text.isdigit():
            rss.append(int(text) / 1024.0)

cores = os.cpu_count()
median = {}
for b in jobs["benchmarks"]:
    if b.get("aggregate_name") == "median":
        median[b["run_name"]] = b


def m(name):
    """The median of the benchmark whose run name starts with name."""
    for run_name, b in median.items():
        if run_name == name or run_name.startswith(name + "/"):
            return b
    raise KeyError(name)


def ok(flag):
    return "met" if flag else "**missed**"


lines = ["# Performance", "",
         f"Measured by `bench/run` on this machine ({cores} cores), release build. Every figure "
         "is the median of five runs, measured side by side with its reference in one run.", ""]

lines += ["## Host cost per device command (virtual device, no link latency)", "",
          "Reference: 500 µs, a typical USB 2.0 command. Goal: under 1% of it (5 µs).", "",
          "| Job | Commands | Host µs per command | Ratio to 500 µs | Goal |",
          "|---|---|---|---|---|"]
for job, name in [("Full model-8 update, read-back on", "BM_Model8Update/0/0"),
                  ("8 MB data dump", "BM_DataDump/0")]:
    b = m(name)
    us = b["host_us_per_command"]
    lines.append(f"| {job} | {b['commands']:.0f} | {us:.2f} | {us / 500:.4f} | {ok(us < 5)} |")
with_backup = m("BM_Model8Update/0/1")
plain = m("BM_Model8Update/0/0")
backup_ms = with_backup["real_time"] - plain["real_time"]
us = with_backup["host_us_per_command"]
lines.append(f"| The same update with the backup before its first write | "
             f"{with_backup['commands']:.0f} | {us:.2f} | {us / 500:.4f} | "
             f"figure only: the backup costs {backup_ms:.0f} ms once per job |")

lines += ["", "## Link efficiency (virtual device at `latency-us=500`)", "",
          "Link efficiency = commands × 500 µs / wall time. Goal: at least 0.98.", "",
          "| Job | Commands | Wall ms | Efficiency | Goal |", "|---|---|---|---|---|"]
for job, name in [("Full model-8 update, read-back on", "BM_Model8Update/500/0"),
                  ("8 MB data dump", "BM_DataDump/500")]:
    b = m(name)
    lines.append(f"| {job} | {b['commands']:.0f} | {b['real_time']:.0f} | "
                 f"{b['link_efficiency']:.3f} | {ok(b['link_efficiency'] >= 0.98)} |")
b = m("BM_Model8Update/500/1")
lines.append(f"| The same update with the backup before its first write | {b['commands']:.0f} | "
             f"{b['real_time']:.0f} | {b['link_efficiency']:.3f} | figure only |")
lines += ["", "The backup (copies of the dumps already in hand, their SHA-256, one read of the "
          "settings block, the manifest) is taken once before a job's first write; the goals "
          "above are for the block path, which the backup does not touch."]

lines += ["", "## Commands per job", "",
          "What each job sends against what its block loops require (one write and one read per "
          "block, plus the read-back; the backup reads the settings block once). Any extra command "
          "is a defect.", "",
          "| Job | Sent | Required | Extra |", "|---|---|---|---|"]
for job, name in [("Full model-8 update, read-back on", "BM_Model8Update/0/0"),
                  ("The same update with the backup before its first write", "BM_Model8Update/0/1"),
                  ("8 MB data dump", "BM_DataDump/0")]:
    b = m(name)
    lines.append(f"| {job} | {b['commands']:.0f} | {b['required']:.0f} | "
                 f"{b['commands'] - b['required']:.0f} |")

lines += ["", "## Identification of models 3 and 4 on a full data dump", "",
          "Each known-image table summed in one pass, against summing every row anew. "
          "Goal: the single pass at least 10 times faster.", "",
          "| Model | Single pass ms | Per row ms | Speed-up | Goal |", "|---|---|---|---|---|"]
for model in (3, 4):
    single = m(f"BM_IdentifySinglePass/{model}")
    per_row = m(f"BM_IdentifyPerRow/{model}")
    speedup = per_row["real_time"] / single["real_time"]
    lines.append(f"| {model} | {single['real_time']:.1f} | {per_row['real_time']:.1f} | "
                 f"{speedup:.1f}× | {ok(speedup >= 10)} |")

one = m("BM_ParallelModel8Update/1")["real_time"]
lines += ["", "## Several devices at once (`update --all`, `watch`)", "",
          "N virtual model-8 devices at `latency-us=500` on one backend, each updated in its own "
          "session and thread at the same time (full update, read-back on). The devices wait on "
          "their own links; no lock is shared on the block path. Goal: N = 4 in at most 1.1× "
          "the time of N = 1.", "",
          "| Devices | Commands per device | Wall ms | Ratio to N = 1 | Goal |",
          "|---|---|---|---|---|"]
for count in (1, 2, 4):
    b = m(f"BM_ParallelModel8Update/{count}")
    ratio = b["real_time"] / one
    goal = ok(ratio <= 1.1) if count == 4 else "—"
    lines.append(f"| {count} | {b['commands_per_device']:.0f} | {b['real_time']:.0f} | "
                 f"{ratio:.3f} | {goal} |")

large = m("BM_MenuJobLargeSettingsFile")
lines += ["", "## Menu job with a 17 MB `Parameters.ini`", "",
          "The settings file is read once per job, not once per setting. Goal: under 2 s "
          "(45 readings took 12–51 s).", "",
          f"Median: {large['real_time']:.0f} ms ({ok(large['real_time'] < 2000)})."]

lines += ["", "## Recording (`--record`)", "",
          "Each repetition runs the job plain and recorded back to back, in alternating order; "
          "the recorded time includes finishing the file. Slowdown = recorded / plain − 1, "
          "the median of the pairs. Goals: at `latency-us=500` a slowdown of at most 2%; a "
          "file at most 10% above the data transferred (the virtual device's memory is "
          "pseudo-random and does not compress).", "",
          "| Job | Link | Commands | Plain ms | Recorded ms | Slowdown | Added µs per command "
          "| File / data | Goal |",
          "|---|---|---|---|---|---|---|---|---|"]
for job, name in [("8 MB data dump", "BM_RecordingDataDump"),
                  ("Full model-8 update, read-back on", "BM_RecordingModel8Update")]:
    for latency in (500, 0):
        b = m(f"{name}/{latency}")
        slowdown = b["slowdown"]
        goal = ok(slowdown <= 0.02 and b["file_ratio"] <= 1.10) if latency else \
            f"file {ok(b['file_ratio'] <= 1.10)}; time: figure only"
        lines.append(f"| {job} | {latency} µs | {b['commands']:.0f} | {b['plain_ms']:.0f} | "
                     f"{b['recorded_ms']:.0f} | {slowdown * 100:+.2f}% | "
                     f"{b['added_us_per_command']:.2f} | {b['file_ratio']:.3f} | {goal} |")

runs = window["runs"]
wait = statistics.median(r["wait_us_per_block"] for r in runs)
unchanged = statistics.median(r["unchanged_update_us"] for r in runs)
window_eff = statistics.median(r.get("link_efficiency_500", 0) for r in runs)
engine_eff = statistics.median(r.get("link_efficiency_500_no_window", 0) for r in runs)
lines += ["", "## Window updates (real window, offscreen)", "",
          "The time the worker waits for the UI thread per written block during a model-8 update, "
          "the cost to the worker of a status update that changes nothing on the screen "
          "(same position, same text), and the link efficiency of the same update at "
          "`latency-us=500` with the window beside the same update without a window (as `velmora-cli` "
          "runs it), the two measured in turn in each run. Reference: 500 µs per command.", "",
          "| Figure | Median | Goal |", "|---|---|---|",
          f"| Worker wait per block | {wait:.2f} µs ({wait / 500 * 100:.2f}% of a 500 µs command) | under 1% ({ok(wait < 5)}) |",
          f"| Unchanged status update | {unchanged:.3f} µs | no wait (no round trip to the UI thread) |",
          f"| Link efficiency, window | {window_eff:.3f} | at least 0.98 ({ok(window_eff >= 0.98)}) |",
          f"| Link efficiency, no window | {engine_eff:.3f} | at least 0.98 ({ok(engine_eff >= 0.98)}) |"]
if "host_us_per_command" in runs[0]:
    def med(key):
        return statistics.median(r[key] for r in runs)
    lines += ["", "Where the rest of the wall time goes, per command, at `latency-us=500`: the program's "
              "time between commands, and how far the virtual link overran its 500 µs (the machine "
              "taking its processor away now and then: the machine's, not the program's).", "",
              "| Per command | Window | No window |", "|---|---|---|",
              f"| Program, between commands | {med('host_us_per_command'):.2f} µs | "
              f"{med('host_us_per_command_no_window'):.2f} µs |",
              f"| Virtual link overrun | {med('link_overrun_us'):.2f} µs | "
              f"{med('link_overrun_us_no_window'):.2f} µs |"]

lines += ["", "## Peak memory of `velmora-cli update` (model-8 package)", "",
          "Goal: the two 8 MiB comparison buffers plus little more, under 40 MB resident.", ""]
if rss:
    peak = statistics.median(rss)
    lines.append(f"Median peak resident size: {peak:.1f} MB ({ok(peak < 40)}).")
else:
    lines.append("Not measured (GNU time missing).")


def peak_mb(prefix):
    """The median peak resident size, in MB, of the runs whose file starts with prefix."""
    sizes = []
    for name in sorted(os.listdir(out)):
        if name.startswith(prefix):
            text = open(os.path.join(out, name)).read().strip()
            if text.isdigit():
                sizes.append(int(text) / 1024.0)
    return statistics.median(sizes) if sizes else None


lines += ["", "## Peak memory of replays (`--simulate replay=`, `replay-info`)", "",
          "Goal: a replay reads its recording a command at a time, so its memory does not grow "
          "with the file: the replay of a model-8 `info` (8.4 MB of records) takes no more than 2 MB "
          "beyond the same `info` on the virtual device, and `replay-info` over a 2 MB file whose "
          "zero-filled records decompress to 2 GiB no more than 2 MB beyond it over a small "
          "recording.", ""]
plain, replayed = peak_mb("replay-rss.plain."), peak_mb("replay-rss.replay.")
small, flood = peak_mb("replay-rss.info-small"), peak_mb("replay-rss.info-flood")
if None in (plain, replayed, small, flood):
    lines.append("Not measured (GNU time missing).")
else:
    lines += ["| Run | Peak resident size |", "|---|---|",
              f"| `velmora-cli --simulate 8 info` | {plain:.1f} MB |",
              f"| `velmora-cli --simulate replay=info.vrec info` | {replayed:.1f} MB "
              f"({ok(replayed - plain <= 2)}) |",
              f"| `velmora-pkg replay-info` of the small fixture | {small:.1f} MB |",
              f"| `velmora-pkg replay-info` of 2 GiB of records | {flood:.1f} MB "
              f"({ok(flood - small <= 2)}) |"]

# Hand-written parts: what was changed to meet the goals, and the figures
# measured outside bench/run (the kernel paths).
for part in ("notes.md", "kernel.md"):
    path = os.path.join(os.path.dirname(__file__), part)
    if os.path.exists(path):
        lines += ["", open(path).read().rstrip()]
print("\n".join(lines))

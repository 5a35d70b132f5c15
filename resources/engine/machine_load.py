"""How busy the machine's other programs kept its cores while this process
worked: the whole machine's CPU time (/proc/stat) less this process's own,
over the time taken. Standard library only: the Kokoro helper runs it with
its model folder's Python, on its request loop."""

import os
import time


def machine_seconds() -> float | None:
    """The CPU seconds every core has spent at work since boot, or None."""
    try:
        with open("/proc/stat", encoding="ascii") as f:
            fields = f.readline().split()
        values = [int(v) for v in fields[1:9]]       # user nice system idle iowait irq softirq steal
    except (OSError, ValueError):
        return None
    if fields[:1] != ["cpu"] or len(values) < 5:
        return None
    return (sum(values) - values[3] - values[4]) / float(os.sysconf("SC_CLK_TCK"))


class Others:
    """Started as the work starts; others() once it is done."""

    def __init__(self) -> None:
        self.wall = time.monotonic()
        self.own = time.process_time()
        self.machine = machine_seconds()

    def others(self) -> float | None:
        """The cores' worth the other programs used meanwhile, or None."""
        machine = machine_seconds()
        wall = time.monotonic() - self.wall
        if machine is None or self.machine is None or wall <= 0:
            return None
        return max(0.0, (machine - self.machine) - (time.process_time() - self.own)) / wall

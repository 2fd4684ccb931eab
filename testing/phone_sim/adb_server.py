#!/usr/bin/python3
"""Starts a private adb server for a test and leaves it running.

    adb_server.py --home DIR [--adb PROGRAM]

The server starts as the simulated phone's own does (phonesim/adb_host.py):
on a port picked free and, when another took it meanwhile, again on another
one. Once it listens this prints one line,

    ADBSERVER READY port=<port> pid=<server's process id>

and ends: the server runs on in its own session, no child of the caller, as
one that `adb start-server` leaves behind. Stop it with `adb kill-server` on
its port, with the same HOME. On failure the reason goes to stderr and the
exit status is 1.
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from phonesim.adb_host import ADB, AdbServer  # noqa: E402


def main(argv=None):
    p = argparse.ArgumentParser(description="Starts a private adb server and leaves it running.")
    p.add_argument("--home", required=True, help="HOME of the server (its keys and log); kept")
    p.add_argument("--adb", default=ADB, help="the adb program to run (a copy under another name)")
    args = p.parse_args(argv)
    server = AdbServer(adb=args.adb, home=args.home)
    try:
        server.start()
    except (RuntimeError, OSError) as err:
        print("adb_server: %s" % err, file=sys.stderr)
        return 1
    print("ADBSERVER READY port=%d pid=%d" % (server.port, server.proc.pid), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Prints what a screen reader reads of one program: the accessibility tree
of the application with the given process id, one node a line as
"depth<TAB>role<TAB>name<TAB>states", depth first, the states as AT-SPI names
them, comma-separated ("showing,visible,focusable"). Exits 2 when no such
application is on the bus. The walk is bounded, so a tree that never ends
cannot hang it.
"""
import sys

import pyatspi

MAX_NODES = 20000


def flat(text):
    return (text or "").replace("\t", " ").replace("\n", "\\n")


def walk(node, depth, out):
    if node is None or len(out) >= MAX_NODES:
        return
    states = ",".join(sorted(pyatspi.stateToString(s) for s in node.getState().getStates()))
    out.append("%d\t%s\t%s\t%s" % (depth, node.getRoleName(), flat(node.name), states))
    for i in range(node.childCount):
        walk(node.getChildAtIndex(i), depth + 1, out)


def main():
    pid = int(sys.argv[1])
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            out = []
            walk(app, 0, out)
            sys.stdout.write("\n".join(out) + "\n")
            return 0
    sys.stderr.write("no application of process %d on the accessibility bus\n" % pid)
    return 2


if __name__ == "__main__":
    sys.exit(main())

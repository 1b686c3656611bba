#!/usr/bin/env python3
"""Prints what a screen reader reads of one program: the accessibility tree
of the application with the given process id, one node a line as
"depth<TAB>role<TAB>name", depth first. Exits 2 when no such application is
on the bus. The walk is bounded, so a tree that never ends cannot hang it.
"""
import sys

import pyatspi

MAX_NODES = 20000


def walk(node, depth, out):
    if node is None or len(out) >= MAX_NODES:
        return
    name = (node.name or "").replace("\t", " ").replace("\n", "\\n")
    out.append("%d\t%s\t%s" % (depth, node.getRoleName(), name))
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

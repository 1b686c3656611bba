#!/usr/bin/env python3
"""Prints what a screen reader reads of one program: the accessibility tree
of the application with the given process id, one node a line as
"depth<TAB>role<TAB>name<TAB>states", depth first, the states as AT-SPI names
them, comma-separated ("showing,visible,focusable"). Exits 2 when no such
application is on the bus. The walk is bounded, so a tree that never ends
cannot hang it.

With "click NAME" after the process id it runs the action "click" of the
first node named NAME instead, as a screen reader user does; exits 3 when no
such node has that action.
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


def click(node, name, seen):
    if node is None or seen[0] >= MAX_NODES:
        return False
    seen[0] += 1
    if node.name == name:
        try:
            action = node.queryAction()
        except NotImplementedError:
            action = None
        if action is not None:
            for i in range(action.nActions):
                if action.getName(i) == "click":
                    return action.doAction(i)
    return any(click(node.getChildAtIndex(i), name, seen) for i in range(node.childCount))


def main():
    pid = int(sys.argv[1])
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            if len(sys.argv) > 3 and sys.argv[2] == "click":
                return 0 if click(app, sys.argv[3], [0]) else 3
            out = []
            walk(app, 0, out)
            sys.stdout.write("\n".join(out) + "\n")
            return 0
    sys.stderr.write("no application of process %d on the accessibility bus\n" % pid)
    return 2


if __name__ == "__main__":
    sys.exit(main())

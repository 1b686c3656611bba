// What a screen reader reads of a program: its accessibility tree, read over
// the test's accessibility bus by a separate AT-SPI client
// (accessibility_tree.py, python3-pyatspi), while the caller's toolkit keeps
// its events going so that its windows answer.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace desktoptest {

// One node as the reader prints it, depth first.
struct Accessible {
    int depth = 0;
    std::string role, name;
    std::vector<std::string> states;  // AT-SPI's names: "showing", "focusable", ...

    bool hasState(const std::string& state) const;
};

// The tree of the process pid (this one by default); empty, and a failed
// expectation, when it could not be read in time.
std::vector<Accessible> accessibleTree(pid_t pid = getpid());

// Runs the action "click" of the first node named name, as a screen reader
// user does; false, and a failed expectation, when there is none.
bool clickNamed(const std::string& name, pid_t pid = getpid());

bool hasNamed(const std::vector<Accessible>& nodes, const std::string& name, const std::string& role = "");
bool hasNameContaining(const std::vector<Accessible>& nodes, const std::string& part);

// One node a line, indented by depth, for a failure's trace.
std::string describe(const std::vector<Accessible>& nodes);

// The roles a screen reader announces by name only: one without a name is
// read as "table" or "tool bar" and no more.
bool needsName(const std::string& role);

// The roles of the nodes that need a name and have none, one a line.
std::string unnamed(const std::vector<Accessible>& nodes);

// The first node named name (of that role, when one is given) and
// everything below it; empty for none.
std::vector<Accessible> subtreeNamed(const std::vector<Accessible>& nodes, const std::string& name,
                                     const std::string& role = "");

}  // namespace desktoptest

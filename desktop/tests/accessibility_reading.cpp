/*
 * These test helpers read an application's accessibility tree. They run an external Python reader
 * on the process id and parse its tab-separated output into a flat list of Accessible nodes, each
 * with a depth, role, name and states. The same reader, given "click" and a name, performs that
 * node's action. The query helpers search the flat list in reader order, where a node's
 * descendants follow it with greater depth. Reading is retried until the application has
 * registered, and failures are reported as test expectations rather than aborting the test.
 */
#include "accessibility_reading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>

#include "running_program.h"
#include "wait_until.h"

namespace desktoptest {

bool Accessible::hasState(const std::string& state) const {
    return std::find(states.begin(), states.end(), state) != states.end();
}

namespace {

// Empty pieces are dropped, so "focused,,visible" gives two states and an empty string gives none.
std::vector<std::string> splitStates(const std::string& text) {
    std::vector<std::string> states;
    std::istringstream parts(text);
    for (std::string state; std::getline(parts, state, ',');)
        if (!state.empty()) states.push_back(state);
    return states;
}

}  // namespace

namespace {

// The reader run once with args after its path, this process's events kept
// going so that it answers; false when it did not end well in time.
bool runReader(const std::vector<std::string>& args, std::string& said) {
    using testkit::gui::waitUntil;
    // Debian's own interpreter: python3-pyatspi is installed for it.
    std::vector<std::string> command{"/usr/bin/python3", ACCESSIBILITY_TREE_READER};
    command.insert(command.end(), args.begin(), args.end());
    testkit::gui::RunningProgram reader(command);
    // The reader gets sixty seconds to end; waitForExit afterwards only collects its exit status.
    if (!waitUntil([&] { return !reader.running(); }, std::chrono::seconds(60))) return false;
    const std::optional<testkit::gui::ChildEnd> end = reader.waitForExit(std::chrono::seconds(1));
    said = reader.output();
    // Success needs a normal exit with code 0; a signal or a missing status counts as failure even
    // when output was read.
    return end && !end->signalled && end->exitCode == 0;
}

}  // namespace

std::vector<Accessible> accessibleTree(pid_t pid) {
    std::vector<Accessible> nodes;
    std::string said;
    // The bridge registers the application shortly after the toolkit starts.
    const bool read = testkit::gui::waitUntil(
        [&] {
            // Each attempt starts from an empty list, so a partly parsed earlier attempt leaves
            // nothing behind.
            nodes.clear();
            // A failed run returns false, so waitUntil tries again until 90 seconds pass.
            if (!runReader({std::to_string(pid)}, said)) return false;
            std::istringstream lines(said);
            for (std::string line; std::getline(lines, line);) {
                // A line holds depth, role, name and optional comma-separated states, separated by
                // tabs. For example, "2\tpush button\tOK\tfocusable,visible" gives depth 2, role
                // "push button", name "OK" and two states. Lines with fewer than two tabs are
                // skipped.
                const size_t first = line.find('\t'), second = line.find('\t', first + 1);
                if (first == std::string::npos || second == std::string::npos) continue;
                const size_t third = line.find('\t', second + 1);
                Accessible node;
                node.depth = std::stoi(line.substr(0, first));
                node.role = line.substr(first + 1, second - first - 1);
                node.name =
                    line.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
                if (third != std::string::npos) node.states = splitStates(line.substr(third + 1));
                nodes.push_back(node);
            }
            return true;
        },
        std::chrono::seconds(90));
    // The check uses EXPECT, so the test goes on with the last attempt's nodes, possibly none.
    EXPECT_TRUE(read) << "the accessibility tree of process " << pid << " read; the reader said:\n" << said;
    return nodes;
}

bool clickNamed(const std::string& name, pid_t pid) {
    std::string said;
    const bool clicked = runReader({std::to_string(pid), "click", name}, said);
    EXPECT_TRUE(clicked) << "the action \"click\" of \"" << name << "\" run; the reader said:\n" << said;
    return clicked;
}

// An empty role matches any role.
bool hasNamed(const std::vector<Accessible>& nodes, const std::string& name, const std::string& role) {
    return std::any_of(nodes.begin(), nodes.end(),
                       [&](const Accessible& n) { return n.name == name && (role.empty() || n.role == role); });
}

bool hasNameContaining(const std::vector<Accessible>& nodes, const std::string& part) {
    return std::any_of(nodes.begin(), nodes.end(),
                       [&](const Accessible& n) { return n.name.find(part) != std::string::npos; });
}

// Each node is indented by its depth in spaces. For example, a depth-2 table "Files" with states
// focused and visible gives '  table "Files" [focused,visible]'.
std::string describe(const std::vector<Accessible>& nodes) {
    std::string text;
    for (const Accessible& n : nodes) {
        text += std::string(n.depth, ' ') + n.role + " \"" + n.name + "\"";
        for (size_t i = 0; i < n.states.size(); ++i) text += (i == 0 ? " [" : ",") + n.states[i];
        text += n.states.empty() ? "\n" : "]\n";
    }
    return text;
}

// These are the roles whose unnamed nodes unnamed() reports.
bool needsName(const std::string& role) {
    return role == "tree table" || role == "table" || role == "tool bar" || role == "table cell" || role == "tree";
}

std::string unnamed(const std::vector<Accessible>& nodes) {
    std::string found;
    for (const Accessible& n : nodes)
        if (needsName(n.role) && n.name.empty()) found += n.role + "\n";
    return found;
}

// Returns the first matching node and the following deeper nodes, stopping at the first node that
// is not deeper. For example, depths 0,1,2,1 with a match at index 1 yield indices 1 and 2. Later
// matches are ignored, and no match gives an empty list.
std::vector<Accessible> subtreeNamed(const std::vector<Accessible>& nodes, const std::string& name,
                                     const std::string& role) {
    std::vector<Accessible> below;
    for (size_t at = 0; at < nodes.size(); ++at) {
        if (nodes[at].name != name || (!role.empty() && nodes[at].role != role)) continue;
        below.push_back(nodes[at]);
        for (size_t next = at + 1; next < nodes.size() && nodes[next].depth > nodes[at].depth; ++next)
            below.push_back(nodes[next]);
        break;
    }
    return below;
}

}  // namespace desktoptest

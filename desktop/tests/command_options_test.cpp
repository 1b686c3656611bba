// The option table: every row and argument count, in a first and a later
// instance.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_options.h"

namespace {

using desktop::CommandAction;
using desktop::CommandEnd;

// One expected plan: the arguments and instance kind given to planCommandLine, and each field it
// should answer.
struct Row {
    std::vector<const char*> arguments;  // argument 1 on
    // True for a first instance and false for a later one; the table writes these as F and L.
    bool first;
    // Expected values of the plan's multipleMarkNotice, busy and usage fields.
    bool multipleMark, busy, usage;
    CommandAction action;
    bool closeSplash;
    // Where the plan ends: Chooser, Exit, End or MainWindow in the rows below.
    CommandEnd then;
};

// Label for a failing row; for example, {"-fd", "a"} in a later instance reads "later: [-fd] [a]".
std::string describe(const Row& row) {
    std::string text = row.first ? "first:" : "later:";
    for (const char* a : row.arguments) text += std::string(" [") + a + "]";
    return text;
}

TEST(CommandOptions, EveryRowAndCount) {
    // Short names that keep each row on a single line.
    constexpr bool F = true, L = false;
    // Builds the argument vector from a brace list, so an empty row A({}) still has a type.
    const auto A = [](std::initializer_list<const char*> a) { return std::vector<const char*>(a); };
    // The counts in the row comments include argument 0, the program name. So {"-ac", "a"} is a
    // count of 3, while {"-ac"} is a count of 2 and falls short: usage, action Nothing, end Exit.
    // Every row with usage set has action Nothing, and only the Plain rows close the splash. The
    // same arguments can end differently by instance kind: {"-vf"} goes on to the main window in a
    // first instance but ends in a later one. Option words are matched with case, so "-FD",
    // "vellumark" and "-help2" are plain paths.
    const Row rows[] = {
        // "-ac": 3 or more; a wrong count ends at once as a refused chooser.
        {A({"-ac", "a"}), F, false, false, false, CommandAction::Chooser, false, CommandEnd::Chooser},
        {A({"-ac", "a", "b", "c"}), L, false, false, false, CommandAction::Chooser, false, CommandEnd::Chooser},
        {A({"-ac"}), F, false, false, true, CommandAction::Nothing, false, CommandEnd::Exit},
        // "-fd", "-mt": 3 or 4.
        {A({"-fd", "a"}), F, false, true, false, CommandAction::Sign, false, CommandEnd::End},
        {A({"-fd", "a", "o"}), L, false, true, false, CommandAction::Sign, false, CommandEnd::End},
        {A({"-fd"}), F, false, true, true, CommandAction::Nothing, false, CommandEnd::End},
        {A({"-fd", "a", "o", "x"}), F, false, true, true, CommandAction::Nothing, false, CommandEnd::End},
        {A({"-mt", "a"}), L, false, true, false, CommandAction::TimeMark, false, CommandEnd::End},
        {A({"-mt", "a", "o"}), F, false, true, false, CommandAction::TimeMark, false, CommandEnd::End},
        {A({"-mt", "a", "o", "x"}), L, false, true, true, CommandAction::Nothing, false, CommandEnd::End},
        // "-vf", "-vt": the first instance goes on to its main window.
        {A({"-vf", "a", "b"}), F, false, true, false, CommandAction::Open, false, CommandEnd::MainWindow},
        {A({"-vf", "a"}), L, false, true, false, CommandAction::Open, false, CommandEnd::End},
        {A({"-vf"}), F, false, true, true, CommandAction::Nothing, false, CommandEnd::MainWindow},
        {A({"-vf"}), L, false, true, true, CommandAction::Nothing, false, CommandEnd::End},
        {A({"-vt", "a"}), F, false, true, false, CommandAction::Open, false, CommandEnd::MainWindow},
        {A({"-vt"}), L, false, true, true, CommandAction::Nothing, false, CommandEnd::End},
        // The list operations: 3 or more.
        {A({"-mfm", "a", "b"}), F, false, true, false, CommandAction::SignAndMark, false, CommandEnd::End},
        {A({"-mfm"}), L, false, true, true, CommandAction::Nothing, false, CommandEnd::End},
        {A({"-mtm", "a"}), L, true, true, false, CommandAction::MarkFiles, false, CommandEnd::End},
        {A({"-mtm"}), F, true, true, true, CommandAction::Nothing, false, CommandEnd::End},
        {A({"-fdm", "a", "b", "c"}), F, false, true, false, CommandAction::SignFiles, false, CommandEnd::End},
        {A({"-fdm"}), F, false, true, true, CommandAction::Nothing, false, CommandEnd::End},
        // "-m7": 4 or 5.
        {A({"-m7", "e", "t"}), F, false, true, false, CommandAction::Join, false, CommandEnd::End},
        {A({"-m7", "e", "t", "o"}), L, false, true, false, CommandAction::Join, false, CommandEnd::End},
        {A({"-m7", "e"}), F, false, true, true, CommandAction::Nothing, false, CommandEnd::End},
        {A({"-m7", "e", "t", "o", "x"}), F, false, true, true, CommandAction::Nothing, false, CommandEnd::End},
        // Any count.
        {A({"-s7"}), F, false, false, false, CommandAction::Nothing, false, CommandEnd::MainWindow},
        {A({"-s7", "a", "b"}), L, false, false, false, CommandAction::Nothing, false, CommandEnd::MainWindow},
        {A({"-h"}), F, false, false, true, CommandAction::Nothing, false, CommandEnd::End},
        {A({"-help", "a"}), L, false, false, true, CommandAction::Nothing, false, CommandEnd::End},
        {A({"Vellumark"}), F, false, false, false, CommandAction::Nothing, false, CommandEnd::MainWindow},
        {A({"Vellumark", "a"}), L, false, false, false, CommandAction::Nothing, false, CommandEnd::MainWindow},
        // Anything else is a plain path, options compared with case.
        {A({"-x"}), F, false, false, false, CommandAction::Plain, true, CommandEnd::MainWindow},
        {A({"-FD", "a"}), L, false, false, false, CommandAction::Plain, true, CommandEnd::End},
        {A({"vellumark"}), F, false, false, false, CommandAction::Plain, true, CommandEnd::MainWindow},
        {A({"-help2"}), F, false, false, false, CommandAction::Plain, true, CommandEnd::MainWindow},
        {A({"a.pdf", "-fd"}), L, false, false, false, CommandAction::Plain, true, CommandEnd::End},
        // No argument.
        {A({}), F, false, false, false, CommandAction::Nothing, false, CommandEnd::MainWindow},
        {A({}), L, false, false, false, CommandAction::Nothing, false, CommandEnd::MainWindow},
    };
    // Each row is planned afresh from its own wxArrayString, so nothing carries over from one row
    // to the next.
    for (const Row& row : rows) {
        wxArrayString arguments;
        for (const char* a : row.arguments) arguments.Add(a);
        const desktop::CommandPlan plan = desktop::planCommandLine(arguments, row.first);
        // Set before the checks, so every failed expectation below names its row.
        SCOPED_TRACE(describe(row));
        // Each of the six fields is checked separately, so one row can report several mismatches
        // in a single run.
        EXPECT_EQ(plan.multipleMarkNotice, row.multipleMark);
        EXPECT_EQ(plan.busy, row.busy);
        EXPECT_EQ(plan.usage, row.usage);
        EXPECT_EQ(plan.action, row.action);
        EXPECT_EQ(plan.closeSplash, row.closeSplash);
        EXPECT_EQ(plan.then, row.then);
    }
}

}  // namespace

// The command line's option table: what one start does with its arguments,
// decided from the arguments and whether this is the first instance alone,
// before anything runs. The runner (command_line.h) carries the plan out.
#pragma once

#include <wx/arrstr.h>

namespace desktop {

enum class CommandAction {
    Nothing,
    Chooser,      // "-ac": the operation chooser on arguments 2 on
    Sign,         // "-fd": argument 2, output argument 3 when given
    TimeMark,     // "-mt": as "-fd"
    Open,         // "-vf", "-vt": arguments 2 on, resolved
    SignAndMark,  // "-mfm": the files from argument 2
    MarkFiles,    // "-mtm": the files from argument 2
    SignFiles,    // "-fdm": the files from argument 2
    Join,         // "-m7"
    Plain,        // row 13: plain paths or a list from argument 1
};

enum class CommandEnd {
    MainWindow,  // go on to the main window (a later instance then ends)
    End,         // end start-up; a first instance deletes its server first
    Exit,        // end the process at once (exit status -1)
    Chooser,     // by the chooser's result: 0 in a first instance goes on
};

struct CommandPlan {
    // Shown before anything else ("-mtm"), whatever the count.
    bool multipleMarkNotice = false;
    // The busy notice "Attendere Prego" around the action or the usage box.
    bool busy = false;
    // The usage box in place of the action: a count outside the option's range.
    bool usage = false;
    CommandAction action = CommandAction::Nothing;
    // Row 13 closes the splash first.
    bool closeSplash = false;
    CommandEnd then = CommandEnd::MainWindow;
};

// arguments: argument 1 on (argument 0, the program, left out).
CommandPlan planCommandLine(const wxArrayString& arguments, bool firstInstance);

}  // namespace desktop

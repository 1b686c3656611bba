/*
 * Tests the context-menu handler CPennotexension against a RecordingInstallation, whose
 * bin/Vellumark is a script that records how it was started. The fixture builds each handler with
 * a start callback that counts starts and then really spawns the program, and it initialises the
 * handler with a selection. The tests then drive Initialize, QueryContextMenu, InvokeCommand and
 * GetCommandString. A run is read back through waitForRun, and list files left in the private
 * TMPDIR are seen through lists(). The registry text decides which root the handler finds, so
 * cases that change it rewrite it before building their handler.
 */
#include "pennotexension.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "platform/selection_list.h"
#include "recording_program.h"
#include "spawn_program.h"

namespace {

using shellext::CommandInfo;
using shellext::CPennotexension;
using shellext::FileDrop;
using shellext::Status;
using shellext_test::RecordedRun;

// The real start, counted.
class PennotexensionTest : public ::testing::Test {
protected:
    // Builds a handler on the three default paths unless other paths are given. A failed
    // Initialize counts as a test failure here, but the handler is still returned.
    CPennotexension handler(const std::vector<std::string>& paths = {"/home/u/p1", "/home/u/p2", "/home/u/p3"}) {
        CPennotexension made([this](const std::vector<std::string>& argv, const std::string& folder) {
            // starts_ counts every call of the start callback, whether or not the spawn then
            // succeeds. ListOfAProgramThatCannotStartIsDeleted relies on this when it expects one
            // start for a missing program.
            ++starts_;
            return shellext::spawnProgram(argv, folder);
        });
        const FileDrop drop{paths};
        EXPECT_EQ(made.Initialize(&drop), Status::Ok);
        return made;
    }
    // A command named only by its numeric id, with the other CommandInfo fields left at their
    // defaults.
    static CommandInfo id(unsigned n) {
        CommandInfo command;
        command.id = n;
        return command;
    }
    shellext_test::RecordingInstallation install_;
    int starts_ = 0;
};

TEST_F(PennotexensionTest, EachCommandStartsTheProgramOnAListOfTheSelection) {
    struct Case {
        unsigned id;
        std::vector<std::string> options;
    };
    // Ids 0 to 2 each add one option and id 3 adds none. The list file is always the last
    // argument, so id 1 expects {root + "bin/Vellumark", "-mtm", list}.
    const Case cases[] = {{0, {"-fdm"}}, {1, {"-mtm"}}, {2, {"-mfm"}}, {3, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // A fresh handler per case, so every case starts from a single initialisation with the
        // three paths.
        auto h = handler();
        ASSERT_EQ(h.InvokeCommand(id(c.id)), Status::Ok);
        RecordedRun run;
        ASSERT_TRUE(install_.waitForRun(&run));
        // The file manager is left no child to reap.
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
        // ECHILD, rather than a return of 0, shows that this process has no child at all, not
        // merely none that has exited yet.
        EXPECT_EQ(errno, ECHILD);
        const auto lists = install_.lists();
        ASSERT_EQ(lists.size(), 1u) << "the desktop program deletes the list, not the handler";
        // root() ends with "/", so "bin/Vellumark" is joined to it without another separator.
        std::vector<std::string> argv = {install_.root() + "bin/Vellumark"};
        argv.insert(argv.end(), c.options.begin(), c.options.end());
        argv.push_back(lists.front());
        EXPECT_EQ(run.argv, argv);
        EXPECT_EQ(run.folder, install_.root() + "bin");
        // Each path is followed by CR LF, the last one included.
        EXPECT_EQ(run.list, "/home/u/p1\r\n/home/u/p2\r\n/home/u/p3\r\n");
        // What the handler writes, the desktop program's reader takes.
        const auto read = platform::readSelectionList(lists.front());
        // Read back with the desktop program's own reader, which must give back the three paths in
        // their order.
        EXPECT_EQ(read.outcome, platform::ListRead::Read);
        EXPECT_EQ(read.paths, (std::vector<std::string>{"/home/u/p1", "/home/u/p2", "/home/u/p3"}));
    }
}

TEST_F(PennotexensionTest, RootWithoutSeparatorGetsOne) {
    std::string root = install_.root();
    // Drops the trailing "/" that root() always has, so the handler must add the separator itself.
    root.pop_back();
    // The key and value name are written in lower case here and the run still finds the root, so
    // the lookup does not depend on their case.
    install_.writeRegistry("[software\\brenvikor\\tolm]\ntolmroot=" + root + "\n");
    auto h = handler({"/home/u/p1"});
    ASSERT_EQ(h.InvokeCommand(id(0)), Status::Ok);
    RecordedRun run;
    ASSERT_TRUE(install_.waitForRun(&run));
    EXPECT_EQ(run.argv.front(), root + "/bin/Vellumark");
    EXPECT_EQ(run.folder, root + "/bin");
}

TEST_F(PennotexensionTest, RefusedOrRootlessCommandsWriteAndStartNothing) {
    CommandInfo textVerb;
    textVerb.verbIsText = true;
    textVerb.verb = "open";
    const std::string key = "[SOFTWARE\\Brenvikor\\Tolm]\n";
    struct Case {
        const char* name;
        const char* registry;  // null: the fixture's own
        CommandInfo command;
        Status expected;
    };
    // The root value sits under the parent key only, so the key the handler reads is absent.
    const std::string other = "[SOFTWARE\\Brenvikor]\nTolmRoot=" + install_.root() + "\n";
    const std::string noValue = key + "Other=x\n";
    const std::string emptyRoot = key + "TolmRoot=\n";
    const std::string relativeRoot = key + "TolmRoot=inst/\n";
    // "/" followed by 255 characters makes a root of 256 characters, one above the limit, and it
    // is treated like no root.
    const std::string longRoot = key + "TolmRoot=/" + std::string(255, 'r') + "\n";
    // Refused commands give InvalidArg. A missing, empty, relative or overlong root still gives
    // Ok, but in every case nothing is started and no list is written.
    const Case cases[] = {
        {"a text verb", nullptr, textVerb, Status::InvalidArg},
        {"id 4", nullptr, id(4), Status::InvalidArg},
        {"id 65535", nullptr, id(65535), Status::InvalidArg},
        {"no registry file", "", id(0), Status::Ok},
        {"no key", other.c_str(), id(0), Status::Ok},
        {"no value", noValue.c_str(), id(0), Status::Ok},
        {"empty root", emptyRoot.c_str(), id(0), Status::Ok},
        {"relative root", relativeRoot.c_str(), id(0), Status::Ok},
        {"root above 255 characters", longRoot.c_str(), id(0), Status::Ok},
        // The root is looked up before the verb is.
        {"a text verb without a root", "", textVerb, Status::Ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A null registry keeps the fixture's own text, which names root(). An empty one deletes
        // the registry file.
        if (c.registry == nullptr) {
        } else if (*c.registry == '\0') {
            // Deletes the file named by the environment variable that the fixture set, so the
            // lookup finds no file at all.
            std::filesystem::remove(std::getenv("OSTROVA_REGISTRY_FILE"));
        } else {
            install_.writeRegistry(c.registry);
        }
        auto h = handler();
        // Reset after handler() so that the count covers only what InvokeCommand starts.
        starts_ = 0;
        EXPECT_EQ(h.InvokeCommand(c.command), c.expected);
        EXPECT_EQ(starts_, 0);
        // No list file may be left in the list folder either, so a refused or rootless command
        // never writes one.
        EXPECT_TRUE(install_.lists().empty());
    }
}

TEST_F(PennotexensionTest, ListOfAProgramThatCannotStartIsDeleted) {
    for (const bool present : {false, true}) {
        SCOPED_TRACE(present ? "not executable" : "missing");
        // The script is removed in both cases. For the "not executable" case a script is written
        // back without being made executable.
        install_.removeProgram();
        if (present) testkit::writeFile(install_.binFolder() + "/Vellumark", "#!/bin/sh\n");
        auto h = handler();
        starts_ = 0;
        // The handler still reports Ok when the start fails. The callback has run once, and the
        // list it wrote is deleted afterwards.
        EXPECT_EQ(h.InvokeCommand(id(1)), Status::Ok);
        EXPECT_EQ(starts_, 1);
        EXPECT_TRUE(install_.lists().empty());
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "no zombie of the failed start";
    }
}

TEST_F(PennotexensionTest, InitializeAppendsUsablePathsOnly) {
    // Built directly rather than through handler(), so it holds no paths before the steps below.
    CPennotexension h([this](const std::vector<std::string>& argv, const std::string& folder) {
        ++starts_;
        return shellext::spawnProgram(argv, folder);
    });
    const FileDrop empty{};
    const FileDrop blanks{{"", ""}};
    const FileDrop first{{"/home/u/a", ""}};
    const FileDrop withLineEnd{{"/home/u/b", "/home/u/c\nd"}};
    const FileDrop notUtf8{{"/home/u/\xe8"}};
    const FileDrop second{{"/home/u/e"}};
    struct Step {
        const char* name;
        const FileDrop* drop;
        Status expected;
    };
    // The steps run in order on one handler. "/home/u/a" is kept and its empty companion is
    // dropped. The drop with a line end is refused whole, so "/home/u/b" is not kept, and the
    // non-UTF-8 drop adds nothing. "/home/u/e" is appended, which gives the list
    // "/home/u/a\r\n/home/u/e\r\n".
    const Step steps[] = {
        {"no file drop", nullptr, Status::InvalidArg},
        {"no path", &empty, Status::InvalidArg},
        {"empty paths only", &blanks, Status::InvalidArg},
        {"a path, an empty one left out", &first, Status::Ok},
        {"a path with a line end refuses the drop", &withLineEnd, Status::InvalidArg},
        {"a path not UTF-8 refuses the drop", &notUtf8, Status::InvalidArg},
        {"a second drop appends", &second, Status::Ok},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(h.Initialize(s.drop), s.expected);
    }
    ASSERT_EQ(h.InvokeCommand(id(3)), Status::Ok);
    RecordedRun run;
    ASSERT_TRUE(install_.waitForRun(&run));
    EXPECT_EQ(run.list, "/home/u/a\r\n/home/u/e\r\n");
}

TEST_F(PennotexensionTest, MenuHoldsTheSubmenuAtTheGivenIndex) {
    auto h = handler();
    struct Case {
        const char* name;
        unsigned index;
        std::size_t at;
    };
    // An index of 9 on a menu of two items inserts at the end, at position 2.
    const Case cases[] = {{"first", 0, 0}, {"between", 1, 1}, {"past the end", 9, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh two-item menu for each case, so each insertion starts from the same menu.
        shellext::Menu menu = {{"Apri", 1, {}}, {"Copia", 2, {}}};
        // The first id is 100 and the last allowed is 101. The four submenu items take 100 to 103
        // and the submenu entry takes 104, so five ids are used although the last allowed id is
        // 101.
        const auto ids = h.QueryContextMenu(menu, c.index, 100, 101, 0);
        EXPECT_EQ(ids.status, Status::Ok);
        EXPECT_EQ(ids.used, 5u) << "the last id allowed is not consulted";
        ASSERT_EQ(menu.size(), 3u);
        const auto& item = menu[c.at];
        EXPECT_EQ(item.text, "Firma Digitale");
        EXPECT_EQ(item.id, 104u);
        ASSERT_EQ(item.submenu.size(), 4u);
        const std::pair<const char*, unsigned> expected[] = {
            {"&Firma", 100}, {"&Marca", 101}, {"M&arca e Firma", 102}, {"&Verifica", 103}};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(item.submenu[i].text, expected[i].first);
            EXPECT_EQ(item.submenu[i].id, expected[i].second);
            EXPECT_TRUE(item.submenu[i].submenu.empty());
        }
    }
    shellext::Menu menu = {{"Apri", 1, {}}};
    // With kDefaultOnly the menu is left as it was and no id is used.
    const auto ids = h.QueryContextMenu(menu, 0, 100, 200, shellext::kDefaultOnly);
    EXPECT_EQ(ids.status, Status::Ok);
    EXPECT_EQ(ids.used, 0u);
    EXPECT_EQ(menu.size(), 1u);
}

TEST_F(PennotexensionTest, CommandStringIsTheHelpTextCutToTheBuffer) {
    auto h = handler();
    const char* help[] = {"Firma file", "Marca", "Marca e firma", "Verifica file"};
    // Bit 0 or bit 2 makes a type accepted: help texts, and every wide type.
    struct Type {
        unsigned type;
        bool accepted;
        bool wide;
    };
    const Type types[] = {{shellext::kVerbNarrow, false, false},
                          {shellext::kHelpTextNarrow, true, false},
                          {shellext::kValidateNarrow, false, false},
                          {3, true, false},
                          {shellext::kVerbWide, true, true},
                          {shellext::kHelpTextWide, true, true},
                          {shellext::kValidateWide, true, true},
                          {7, true, true},
                          {8, false, false}};
    // A size of 0 is refused. A size of 1 leaves room for the terminator only, so the text is
    // empty.
    const unsigned sizes[] = {0, 1, 4, 64};
    for (unsigned id = 0; id <= 4; ++id) {
        for (const auto& t : types) {
            for (const unsigned size : sizes) {
                SCOPED_TRACE("id " + std::to_string(id) + " type " + std::to_string(t.type) + " size " +
                             std::to_string(size));
                // Ids 0 to 3 have help texts. Id 4 is refused even with an accepted type and a
                // nonzero size.
                const bool accepted = id < 4 && t.accepted && size > 0;
                // The text is cut to size - 1 characters to leave room for the terminator. For
                // example, id 2 with size 4 gives "Mar" followed by '\0'.
                const std::string text = accepted ? std::string(help[id]).substr(0, size - 1) : "";
                char16_t wide[70];
                char narrow[70];
                // Both buffers are filled with '#', so any character written past the expected end
                // shows up.
                std::fill(std::begin(wide), std::end(wide), u'#');
                std::fill(std::begin(narrow), std::end(narrow), '#');
                void* buffer = t.wide ? static_cast<void*>(wide) : static_cast<void*>(narrow);
                EXPECT_EQ(h.GetCommandString(id, t.type, buffer, size), accepted ? Status::Ok : Status::InvalidArg);
                if (t.wide) {
                    const std::u16string expected =
                        accepted ? std::u16string(text.begin(), text.end()) + u'\0' : std::u16string();
                    // On refusal the expected text is empty, so the check below requires the very
                    // first character to still be '#', meaning nothing was written.
                    EXPECT_EQ(std::u16string(wide, expected.size()), expected);
                    EXPECT_EQ(wide[expected.size()], u'#') << "nothing written past the text";
                } else {
                    const std::string expected = accepted ? text + '\0' : std::string();
                    EXPECT_EQ(std::string(narrow, expected.size()), expected);
                    EXPECT_EQ(narrow[expected.size()], '#') << "nothing written past the text";
                }
            }
        }
    }
    // A null buffer is refused even for an accepted id, type and size.
    EXPECT_EQ(h.GetCommandString(0, shellext::kHelpTextNarrow, nullptr, 64), Status::InvalidArg);
}

}  // namespace

// The update description, the choice it leads to, and where credentials go.
#include <gtest/gtest.h>

#include <string>

#include "text_conversion.h"
#include "update_check.h"
#include "update_description.h"

namespace {

TEST(UpdateDescription, ReadsTheRootsDirectChildren) {
    struct Case {
        const char* name;
        std::string xml;
        bool parsed;
        const char *main, *url, *dbVersion, *dbUrl;
    };
    const Case cases[] = {
        {"all four under any root",
         "<x><Main>2.0</Main><Url>http://h/u</Url><DBVersion>2025</DBVersion><DBUrl>http://h/d</DBUrl></x>", true,
         "2.0", "http://h/u", "2025", "http://h/d"},
        {"a declaration and another root name",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Aggiornamento>\n  <Main>3</Main>\n</Aggiornamento>\n", true, "3",
         "", "", ""},
        {"trailing white space in names", "<r><Main \t>4</Main\n><DBUrl  >d</DBUrl ></r>", true, "4", "", "", "d"},
        {"the last occurrence wins", "<r><Main>1</Main><Main>2</Main><Url>a</Url><Url></Url></r>", true, "2", "", "",
         ""},
        {"missing elements are empty", "<r/>", true, "", "", "", ""},
        {"names keep their case", "<r><main>1</main><DBURL>x</DBURL></r>", true, "", "", "", ""},
        {"grandchildren and others are ignored", "<r><g><Main>9</Main></g><Other>o</Other></r>", true, "", "", "", ""},
        {"text keeps its blanks and UTF-8", "<r><Main> 2.0 \xC3\xA8</Main></r>", true, " 2.0 \xC3\xA8", "", "", ""},
        {"malformed", "<r><Main>2</r>", false, "", "", "", ""},
        {"not XML", "Main=2", false, "", "", "", ""},
        {"empty", "", false, "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateDescription d;
        d.Main = "stale";
        EXPECT_EQ(ParseUpdateDescription(c.xml.data(), c.xml.size(), &d), c.parsed);
        EXPECT_EQ(LocalBytes(d.Main), c.main);
        EXPECT_EQ(LocalBytes(d.Url), c.url);
        EXPECT_EQ(LocalBytes(d.DBVersion), c.dbVersion);
        EXPECT_EQ(LocalBytes(d.DBUrl), c.dbUrl);
    }
}

// "Main" against ProgramVersion crossed with "DBVersion" against the
// installed version (a NULL from the library reads as ""): only a newer one
// counts, by parts.
TEST(UpdateDescription, OnlyANewerVersionCountsAndTheProgramComesFirst) {
    struct Side {
        const char* name;
        const char* offered;
        const char* installed;
        bool differs;
    };
    const Side programs[] = {
        {"main equal", "2.0", "2.0", false},
        {"main newer", "2.1", "2.0", true},
        {"main older", "1.9", "2.0", false},
        {"main missing, version empty", "", "", false},
        {"main missing, version set", "", "2.0", false},
        {"main set, version empty", "2.0", "", true},
        {"main newer by parts only", "2.10", "2.9", true},
        {"main equal by parts", "2.0.0", "2.0", false},
    };
    const Side databases[] = {
        {"db equal", "2024.07.01", "2024.07.01", false}, {"db newer", "2025.01.01", "2024.07.01", true},
        {"db older", "2023.01.01", "2024.07.01", false}, {"db against none installed", "2024.07.01", "", true},
        {"db missing, none installed", "", "", false},   {"db missing, one installed", "", "2024.07.01", false},
    };
    for (const Side& p : programs) {
        for (const Side& db : databases) {
            SCOPED_TRACE(std::string(p.name) + " / " + db.name);
            UpdateDescription d;
            d.Main = p.offered;
            d.DBVersion = db.offered;
            const UpdateChoice expected = p.differs    ? UpdateChoice::Program
                                          : db.differs ? UpdateChoice::RootDatabase
                                                       : UpdateChoice::Nothing;
            EXPECT_EQ(ChooseUpdate(d, p.installed, FromLocal(db.installed)), expected);
        }
    }
}

// A document nested n deep: the root and n - 1 elements inside it.
std::string nested(size_t depth, const std::string& inner = "<Main>9.9</Main>") {
    std::string xml = "<r>";
    for (size_t i = 1; i < depth; ++i) xml += "<g>";
    xml += inner;
    for (size_t i = 1; i < depth; ++i) xml += "</g>";
    return xml + "</r>";
}

TEST(UpdateDescription, DeepOrLargeDescriptionsAreRefusedBeforeATreeIsBuilt) {
    const std::string padding(2u << 20, ' ');
    struct Case {
        const char* name;
        std::string xml;
        bool parsed;
    };
    const Case cases[] = {
        {"100 deep", nested(99), true},
        {"256 deep", nested(255), true},
        {"257 deep", nested(256), false},
        {"160,000 deep", nested(160000), false},
        {"160,000 deep and never closed", nested(160000).substr(0, 3 * 160000), false},
        {"2 MiB", "<r><Main>2.1</Main>" + padding + "</r>", false},
        {"just under 1 MiB", "<r><Main>2.1</Main>" + std::string((1u << 20) - 32, ' ') + "</r>", true},
        {"deep through an internal entity",
         "<!DOCTYPE r [<!ENTITY e \"" + nested(300).substr(3, nested(300).size() - 7) + "\">]><r>&e;</r>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UpdateDescription d;
        EXPECT_EQ(ParseUpdateDescription(c.xml.data(), c.xml.size(), &d), c.parsed);
        if (!c.parsed) {
            EXPECT_EQ(d.Main, "");
        }
    }
}

TEST(UpdateDescription, CredentialsGoOnlyToTheDescriptionsOrigin) {
    struct Case {
        const char* url;
        bool same;
    };
    const char* origin = "http://Updates.Example:8080/ostrova/update.xml";
    const Case cases[] = {
        {"http://updates.example:8080/files/OstrovaUpdate.p7m", true},
        {"HTTP://UPDATES.EXAMPLE:8080", true},
        {"http://user@updates.example:8080/x", true},
        {"http://updates.example:8081/x", false},
        {"http://updates.example/x", false},
        {"https://updates.example:8080/x", false},
        {"http://other.example:8080/x", false},
        {"http://updates.example.evil:8080/x", false},
        {"http://updates.example:8080@evil.example/x", false},
        {"updates.example:8080/x", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(desktop::SameOrigin(c.url, origin), c.same);
    }
    // Default ports by scheme.
    EXPECT_TRUE(desktop::SameOrigin("http://h:80/a", "http://h/b"));
    EXPECT_TRUE(desktop::SameOrigin("https://h/a", "https://h:443/b"));
    EXPECT_FALSE(desktop::SameOrigin("https://h/a", "http://h:443/b"));
}

}  // namespace

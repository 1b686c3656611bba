// The network-failure question: its text from the language table, the
// answer's effect on the library and on the "Stato OnLine" item.
#include <gtest/gtest.h>
#include <wx/defs.h>

#include <optional>
#include <string>

#include "desktop_installation.h"
#include "free_port.h"
#include "halvard.h"
#include "offline_question.h"
#include "ostrova.h"
#include "scripted_prompts.h"
#include "text_conversion.h"

namespace {

// The question's text as the language table gives it, built through FromUtf8 so its non-ASCII
// characters compare equal to what the prompt interface receives.
const wxString kQuestion =
    FromUtf8("Non \xC3\xA8 stato possibile connettersi ad internet\nPassare alla modalit\xC3\xA0 OffLine ?");
const wxString kTitle = "Stato Connessione...";
// The scripted box must be shown with exactly this style, a Yes/No question.
constexpr long kStyle = wxYES_NO | wxICON_QUESTION;

class OfflineQuestion : public ::testing::Test {
protected:
    // Languages load first so AskOfflineMode finds its text in the table; the item hook records
    // into item whatever state the question sets.
    OfflineQuestion() {
        EXPECT_TRUE(app.LoadLanguages(FromUtf8((installation.root() + "lib/languages.xml").c_str())));
        desktop::setOnlineItem([this](bool online) { item = online; });
    }
    // Undoes what the cases change, so the next test starts with no item hook, no network-failure
    // callback and the library state back at 1.
    ~OfflineQuestion() override {
        desktop::setOnlineItem(nullptr);
        SET_NetworkFunction(nullptr);
        SET_NetworkState(1);
    }

    testkit::DesktopInstallation installation;
    Ostrova app;
    std::optional<bool> item;  // the item's state as the question left it
};

TEST_F(OfflineQuestion, TheAnswerIsTheResultAndTheItemShowsIt) {
    struct Case {
        const char* name;
        int answer;
        int result;
        bool itemTicked;
    };
    const Case cases[] = {
        {"yes: offline", wxYES, 1, false},
        {"no: online", wxNO, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::ScriptedPrompts prompts({{kQuestion, kTitle, kStyle, c.answer}});
        // Cleared for each case so the previous case's value cannot satisfy the check below.
        item.reset();
        // wxYES gives 1 and leaves the item unticked; wxNO gives 0 and ticks it.
        EXPECT_EQ(AskOfflineMode(), c.result);
        EXPECT_EQ(item, c.itemTicked);
        ASSERT_EQ(prompts.shown().size(), 1u);
        EXPECT_EQ(prompts.shown()[0].parent, nullptr);
    }
}

TEST_F(OfflineQuestion, WithoutAMainWindowOnlyTheQuestionIsAsked) {
    // With the item hook removed, the answer is still returned and there is nothing to tick.
    desktop::setOnlineItem(nullptr);
    testkit::ScriptedPrompts prompts({{kQuestion, kTitle, kStyle, wxYES}});
    EXPECT_EQ(AskOfflineMode(), 1);
}

TEST_F(OfflineQuestion, AFailedDownloadAsksAndTheAnswerSetsTheLibrarysState) {
    // A port on loopback where nothing is expected to listen, so the download fails and the
    // failure callback runs.
    const std::string url = "http://127.0.0.1:" + std::to_string(testkit::freeTcpPort()) + "/lista.crl";
    // Makes AskOfflineMode the library's network-failure callback, so the failed download shows
    // the question.
    SET_NetworkFunction(AskOfflineMode);
    struct Case {
        const char* name;
        int answer;
        bool online;
    };
    const Case cases[] = {
        {"yes", wxYES, false},
        {"no", wxNO, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts online, so only the answer can move the state away from 1.
        SET_NetworkState(1);
        testkit::ScriptedPrompts prompts({{kQuestion, kTitle, kStyle, c.answer}});
        unsigned char* data = nullptr;
        unsigned int size = 0;
        EXPECT_NE(URL_Download_v2(url.c_str(), &data, &size, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, false, true, nullptr),
                  0);
        EXPECT_EQ(data, nullptr);
        // Yes moves the library state off 1 (offline); no leaves it at 1, and the item shows the
        // same state.
        EXPECT_EQ(GET_NetworkState() == 1, c.online);
        EXPECT_EQ(item, c.online);
    }
}

}  // namespace

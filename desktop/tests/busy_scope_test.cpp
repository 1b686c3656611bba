// The busy scope and the prompts: the notices alive when a prompt begins are
// taken down for its length and put back after it, newest first down and
// oldest first back; work the prompt does meanwhile shows a notice of its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "busy_scope.h"

namespace {

class RecordedNotice : public desktop::BusyNotice {
public:
    RecordedNotice(std::vector<std::string>* log, int number) : log_(log), number_(number) {}
    void takeDown() override { log_->push_back("down " + std::to_string(number_)); }
    void putBack() override { log_->push_back("back " + std::to_string(number_)); }

private:
    std::vector<std::string>* log_;
    int number_;
};

class BusyScopeTest : public ::testing::Test {
protected:
    BusyScopeTest() {
        desktop::useBusyNotice([this](wxWindow*, bool) {
            log.push_back("up " + std::to_string(++made));
            return std::make_unique<RecordedNotice>(&log, made);
        });
    }
    ~BusyScopeTest() override { desktop::useBusyNotice(nullptr); }

    std::vector<std::string> log;
    int made = 0;
};

TEST_F(BusyScopeTest, APromptTakesTheLiveNoticesDownAndPutsThemBack) {
    {
        desktop::BusyScope outer;
        desktop::BusyScope inner;
        {
            desktop::PromptScope prompt;
            // The prompt's own work (a chooser listing cards).
            desktop::BusyScope during;
        }
        desktop::PromptScope another;
    }
    EXPECT_EQ(log, (std::vector<std::string>{"up 1", "up 2", "down 2", "down 1", "up 3", "back 1", "back 2", "down 2",
                                             "down 1", "back 1", "back 2"}));
}

TEST_F(BusyScopeTest, APromptWithoutNoticesAndNoticesAfterItAreLeftAlone) {
    { desktop::PromptScope prompt; }
    { desktop::BusyScope later; }
    EXPECT_EQ(log, (std::vector<std::string>{"up 1"}));
}

}  // namespace

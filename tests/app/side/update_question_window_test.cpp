// The question about automatic update checks in the real program: not on the first start, put by
// itself on the next one, and never again once "Don't check" answered it.
#include "support/program_window.h"

namespace quorvel {
namespace {

class UpdateQuestionWindowTest : public ProgramWindowTest {
protected:
    fs::path state_file() const { return data_dir() / "Pendrasolve" / "state.txt"; }
    // A missing file reads as an empty string, so the searches for a key then fail and print
    // nothing.
    std::string state_text() const {
        std::ifstream in(state_file());
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The line break before and the space after the id make the match a whole item name, not part
    // of a longer one.
    static bool asks(const std::string& d) { return d.find("\nitem update/dont-check ") != std::string::npos; }
    // Waiting for a welcome item gives a test a drawn frame to search, so that "the question is
    // absent" is not said of a dump taken too early.
    std::string first_frame() {
        return wait_dump([](const std::string& t) { return t.find("\nitem welcome/") != std::string::npos; },
                         "the first frame with the welcome page");
    }
};

TEST_F(UpdateQuestionWindowTest, TheSecondStartAsksAndDontCheckIsRemembered) {
    // Both flags are set before the first start. The starts below must find the state the previous
    // one left, or each would count as the first.
    keep_state = true;
    question_answered = false;
    start({});
    EXPECT_FALSE(asks(first_frame())) << "the first start belongs to the welcome page";
    stop();
    // The file is read only after the program has stopped, so it is not being written meanwhile.
    // An unanswered question is stored as 0.
    ASSERT_NE(state_text().find("\nupdate_asked=0\n"), std::string::npos) << state_text();

    start({});
    wait_dump(asks, "the question about automatic checks");
    screenshot("update-question");
    click_item("update/dont-check");
    wait_dump([](const std::string& t) { return !asks(t); }, "the question answered");
    stop();
    const std::string state = state_text();
    // Two keys are needed: update_check=0 alone would not tell a refusal from a question not yet
    // answered.
    EXPECT_NE(state.find("\nupdate_asked=1\n"), std::string::npos) << state;
    EXPECT_NE(state.find("\nupdate_check=0\n"), std::string::npos) << state;

    start({});
    EXPECT_FALSE(asks(first_frame())) << "answered once, never asked again";
}

TEST_F(UpdateQuestionWindowTest, AStartWithAFileIsNotInterrupted) {
    keep_state = true;
    question_answered = false;
    // This start without files makes the next one a later start with the question still open, so
    // the file argument is the only thing left to hold it back.
    start({});
    first_frame();
    stop();
    const fs::path file = dir / "a.log";
    std::ofstream(file) << "one line\n";
    start({file.string()});
    const std::string d = wait_dump([](const std::string& t) { return t.find("one line") != std::string::npos; },
                                    "the file shown");
    EXPECT_FALSE(asks(d)) << d;
}

}  // namespace
}  // namespace quorvel

/*
 * Checks that callbacks posted for a target run later, from the io_context, and only while the
 * board still holds the target under the number given at posting. NoticeBoard answers that
 * liveness question from a plain map and collects the messages of exceptions that notices throw.
 * The tests post notices, change the map or destroy the board where needed, and then run the
 * context on the test thread to see what still gets through.
 */
#include "net_test_support.h"
#include "platform/net/notice_control.h"

#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <thread>
#include <vector>

using namespace nettest;

namespace {

// Targets are live while they are in the map with their number.
class NoticeBoard : public TNoticeWndControl {
public:
    using TNoticeWndControl::PostNotice;
    using TNoticeWndControl::PostNoticeAfter;
    using TNoticeWndControl::TNoticeWndControl;

    std::map<const void*, std::uint32_t> Live;
    std::vector<std::string> Failures;

protected:
    // Address and number must both match, so a notice posted for number 2 is dead once the map
    // holds 7 for the same address.
    bool IsNoticeTargetLive(const void* Target, std::uint32_t Number) const override {
        auto Found = Live.find(Target);
        return Found != Live.end() && Found->second == Number;
    }
    void HandleBackgroundException(std::exception_ptr Error) override {
        try {
            std::rethrow_exception(Error);
        } catch (const std::exception& Failure) {
            Failures.push_back(Failure.what());
        }
    }
};

TEST(NoticeControl, NoticesRunLaterInPostingOrderAlsoFromOtherThreads) {
    asio::io_context Io;
    NoticeBoard Board(Io);
    int Target = 0;
    Board.Live[&Target] = 1;
    std::vector<int> Order;
    for (int I = 0; I < 50; ++I)
        Board.PostNotice(&Target, 1, [&Order, I] { Order.push_back(I); });
    std::thread Poster([&] { Board.PostNotice(&Target, 1, [&Order] { Order.push_back(50); }); });
    // Joining before the context first runs puts notice 50 behind the other fifty, which makes the
    // expected order certain.
    Poster.join();
    EXPECT_TRUE(Order.empty());
    ASSERT_TRUE(RunUntil(Io, [&] { return Order.size() == 51; }));
    for (int I = 0; I <= 50; ++I)
        EXPECT_EQ(Order[static_cast<std::size_t>(I)], I);
}

TEST(NoticeControl, NoticeIsDroppedWhenItsTargetIsGoneOrRenumbered) {
    asio::io_context Io;
    NoticeBoard Board(Io);
    int Gone = 0, Renumbered = 0, Kept = 0;
    Board.Live = {{&Gone, 1}, {&Renumbered, 2}, {&Kept, 3}};
    std::vector<std::string> Ran;
    Board.PostNotice(&Gone, 1, [&] { Ran.push_back("gone"); });
    Board.PostNotice(&Renumbered, 2, [&] { Ran.push_back("renumbered"); });
    Board.PostNotice(&Kept, 3, [&] { Ran.push_back("kept"); });
    Board.Live.erase(&Gone);
    Board.Live[&Renumbered] = 7; // same object, new session
    ASSERT_TRUE(RunUntil(Io, [&] { return !Ran.empty(); }));
    // RunUntil stops at the first recorded notice; this drains the rest, so that one wrongly let
    // through would show up in Ran.
    RunPending(Io);
    EXPECT_EQ(Ran, std::vector<std::string>{"kept"});
}

TEST(NoticeControl, NoticesOfADestroyedControlAreDroppedAndErrorsStayInside) {
    asio::io_context Io;
    bool Ran = false;
    {
        NoticeBoard Board(Io);
        int Target = 0;
        Board.Live[&Target] = 1;
        Board.PostNotice(&Target, 1, [] { throw std::runtime_error("notice failed"); });
        RunPending(Io);
        EXPECT_EQ(Board.Failures, std::vector<std::string>{"notice failed"});
        // Left unrun on purpose: the context still holds this notice when the board goes at the
        // end of the block.
        Board.PostNotice(&Target, 1, [&Ran] { Ran = true; });
    }
    RunPending(Io);
    EXPECT_FALSE(Ran);
}

// A delayed notice waits on a timer, not on a thread, and is dropped like any other notice: its
// target gone, or its control destroyed before the timer fires.
TEST(NoticeControl, ADelayedNoticeRunsAfterItsDelayAndIsDroppedLikeAnyOther) {
    asio::io_context Io;
    std::vector<std::string> Ran;
    {
        NoticeBoard Board(Io);
        int Kept = 0, Gone = 0;
        Board.Live = {{&Kept, 1}, {&Gone, 2}};
        Board.PostNoticeAfter(1s, &Kept, 1, [&] { Ran.push_back("delayed"); });
        Board.PostNoticeAfter(0s, &Gone, 2, [&] { Ran.push_back("gone"); });
        Board.PostNotice(&Kept, 1, [&] { Ran.push_back("at once"); });
        Board.Live.erase(&Gone);
        // Runs only what is ready, so the one-second notice must still be missing afterwards.
        RunPending(Io);
        EXPECT_EQ(Ran, std::vector<std::string>{"at once"});
        ASSERT_TRUE(RunUntil(Io, [&] { return Ran.size() == 2; }));
        EXPECT_EQ(Ran.back(), "delayed");
        Board.PostNoticeAfter(10ms, &Kept, 1, [&] { Ran.push_back("after its control"); });
    }
    // A context that ran out of work stays stopped, and run() would then return at once without
    // waiting for the timer.
    Io.restart();
    Io.run(); // returns once the timer has fired: nothing else is left
    EXPECT_EQ(Ran, (std::vector<std::string>{"at once", "delayed"}));
}

} // namespace

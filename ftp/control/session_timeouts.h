#pragma once

// Which timeout of a session comes next and when, worked out from the session's state and the
// times of its last activities alone, so that one timer per session can wait for it: when the
// timer fires the session asks again, and either times out or waits for the rest.

#include <chrono>

using TSteadyTime = std::chrono::steady_clock::time_point;

enum class TSessionTimeout { stNone, stLogin, stIdle, stData, stPasvAccept };

// Each limit counts in seconds; zero switches it off.
struct TSessionLimits {
    std::chrono::seconds Login{0};
    std::chrono::seconds Idle{0};
    std::chrono::seconds Data{0};
    std::chrono::seconds PasvAccept{0};
};

struct TSessionActivity {
    TSteadyTime Connected{};
    bool LoggedIn = false;
    // The last command, or the end of the last transfer when that came later.
    TSteadyTime LastCommand{};
    bool TransferRunning = false;
    // The running transfer's data connection is up; LastData is its last byte, or when it came up.
    bool DataConnected = false;
    TSteadyTime LastData{};
    // A passive port waits for the client's connection since PasvListening.
    bool PasvWaiting = false;
    TSteadyTime PasvListening{};
};

struct TTimeoutDue {
    TSessionTimeout Which = TSessionTimeout::stNone;
    TSteadyTime At{};
};

// The earliest timeout that applies: login until logged in, idle while no transfer runs, data
// while a transfer's connection is up, passive accept while a passive port waits.
TTimeoutDue NextTimeout(const TSessionLimits& Limits, const TSessionActivity& Session);

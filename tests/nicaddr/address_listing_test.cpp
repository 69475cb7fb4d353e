/*
 * Tests the address listing with made-up transport lists, string streams and a callback in place
 * of the key press, so nothing depends on the machine's adapters or blocks. The enumerator
 * supplies the transports or throws, and the tests check the text on both streams, the status and
 * whether the wait was reached. Success waits and returns 0; a failure writes to the error stream,
 * skips the wait and returns another value.
 */
#include "nicaddr/address_listing.h"

#include <gtest/gtest.h>
#include <sstream>

namespace nicaddr {
namespace {

// Runs the listing over a fixed transport list (or a failing enumeration) and records what it
// printed and whether it waited for a key.
struct ListingRun {
    // Starts at a value other than 0, so a run that sets no status cannot pass for a success.
    int status = -1;
    std::string out;
    std::string err;
    bool waited = false;
};

ListingRun RunListing(const TransportEnumerator& enumerate) {
    ListingRun run;
    std::ostringstream out;
    std::ostringstream err;
    // The callback only notes that it was called, then returns at once.
    run.status = ListAdapterAddresses(enumerate, out, err, [&] { run.waited = true; });
    run.out = out.str();
    run.err = err.str();
    return run;
}

TransportEnumerator Transports(TransportAddresses list) {
    // The list is captured by value, because the enumerator is called after the parameter is gone.
    return [list] { return list; };
}

struct ListingCase {
    const char* name;
    TransportAddresses transports;
    const char* out;
};

// The first transport is skipped whatever its address: three transports give two lines and one
// gives none. The wait happens even when nothing was printed.
TEST(ListAdapterAddresses, PrintsEveryTransportButTheFirstThenWaitsForAKey) {
    const ListingCase cases[] = {
        {"no transport", {}, ""},
        {"one transport", {"0004AC1E2F3B"}, ""},
        {"three transports",
         {"0004AC1E2F3B", "00a0c9ffee01", "020000000002"},
         "MAC Address: 00-A0-C9-FF-EE-01\nMAC Address: 02-00-00-00-00-02\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = RunListing(Transports(c.transports));
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(run.waited);
        EXPECT_EQ(run.status, 0);
    }
}

TEST(ListAdapterAddresses, FailedEnumerationReportsTheConditionAndDoesNotWait) {
    // The return type is spelled out because a lambda that only throws would be deduced to return
    // void.
    const auto run = RunListing([]() -> TransportAddresses {
        throw ETransportEnumFailed("cannot read /sys/class/net: No such file or directory");
    });
    EXPECT_EQ(run.err, "nicaddr: condition failed: dwStatus == NERR_Success (cannot read "
                       "/sys/class/net: No such file or directory)\n");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(run.waited);
    EXPECT_NE(run.status, 0);
}

TEST(ListAdapterAddresses, UnwritableOutputIsReportedInsteadOfWaiting) {
    std::ostringstream out;
    out.setstate(std::ios::badbit);
    std::ostringstream err;
    bool waited = false;
    // Two transports are needed, since the first is skipped and would leave nothing to write to
    // the failed stream.
    const int status = ListAdapterAddresses(Transports({"000000000000", "0004AC1E2F3B"}), out, err,
                                            [&] { waited = true; });
    EXPECT_NE(status, 0);
    EXPECT_NE(err.str().find("cannot write"), std::string::npos) << err.str();
    EXPECT_FALSE(waited);
}

} // namespace
} // namespace nicaddr

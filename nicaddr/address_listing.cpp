#include "nicaddr/address_listing.h"

#include "nicaddr/mac_address.h"

namespace nicaddr {

int ListAdapterAddresses(const TransportEnumerator& enumerate, std::ostream& out, std::ostream& err,
                         const std::function<void()>& waitForKey) {
    TransportAddresses transports;
    try {
        transports = enumerate();
    } catch (const ETransportEnumFailed& failure) {
        err << "nicaddr: condition failed: dwStatus == NERR_Success (" << failure.what() << ")\n";
        return kExitFailure;
    }
    for (std::size_t i = 1; i < transports.size(); ++i) {
        out << FormatMacAddressLine(ParseTransportAddress(transports[i])) << '\n';
    }
    // The lines must be out (also in a redirected file) before the tool sits waiting for a key.
    out.flush();
    if (!out) {
        err << "nicaddr: cannot write the addresses to standard output\n";
        return kExitFailure;
    }
    waitForKey();
    return 0;
}

} // namespace nicaddr

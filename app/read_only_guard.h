#pragma once

#include "app/ftp_accounts.h"
#include "ftp/control/ftp_types.h"

#include <cstdint>
#include <set>

class TFtpServer;
class TFtpCtrlSocket;

namespace dualserv {

// Keeps accounts without write access from changing files: STOR, APPE, STOU, DELE, RNFR, RNTO,
// MKD, RMD, MFMT and MDTM with a time are refused with 550. The engine's validation events do
// the refusing, so that every spelling of a command (XMKD, XRMD) and every path it takes is
// covered; the refused command's reply is then turned into 550. STOU alone is refused as it
// arrives. Write access is looked up in the
// accounts in force, so a reload that makes an account read-only holds for its open sessions.
// Engine thread only.
class TReadOnlyGuard {
public:
    explicit TReadOnlyGuard(const TCurrentAccounts& accounts) : accounts_(accounts) {}

    void Install(TFtpServer& server);
    // Part of the server's OnAnswerToClient: the reply of a command refused here becomes 550.
    void RewriteAnswer(const TFtpCtrlSocket& Client, TFtpString& Answer);

private:
    void Validate(const TFtpCtrlSocket& Client, bool& Allowed);

    const TCurrentAccounts& accounts_;
    std::set<std::uint32_t> refusedSessions_; // until the refused command's reply leaves
};

} // namespace dualserv

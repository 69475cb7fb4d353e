// The passive port range: which ports PASV may listen on, and which are taken.
#include "ftp/control/ftp_server.h"
#include "ftp/control/ftp_text.h"
#include "ftp/data/data_errors.h"
#include "ftp/data/data_replies.h"

#include <algorithm>
#include <string>

namespace {

constexpr std::int32_t HighestPort = 65535;
constexpr std::uint8_t PortTaken = 1;

} // namespace

void TFtpServer::SetPasvPortRangeStart(std::int32_t Value) {
    if (Value < 0 || Value > HighestPort)
        throw EPasvRangeError(FormatReply(MsgInvalidRangeStart, {std::to_string(Value)}));
    // Setting the same value again succeeds even while ports are taken.
    if (Value == FPasvPortRangeStart)
        return;
    if (std::find(PasvPortTable.begin(), PasvPortTable.end(), PortTaken) != PasvPortTable.end())
        throw FtpServerException(MsgRangeStartInUse);
    FPasvPortRangeStart = Value;
}

void TFtpServer::SetPasvPortRangeSize(std::int32_t Value) {
    if (Value < 0 || Value > HighestPort)
        throw EPasvRangeError(FormatReply(MsgInvalidRangeSize, {std::to_string(Value)}));
    if (Value == FPasvPortRangeSize)
        return;
    auto Kept = static_cast<std::size_t>(Value);
    // Only the entries to be cut off must be free: shrinking from 10 to 4 checks entries 4 to 9,
    // and growing checks none.
    if (Kept < PasvPortTable.size() &&
        std::find(PasvPortTable.begin() + static_cast<std::ptrdiff_t>(Kept), PasvPortTable.end(),
                  PortTaken) != PasvPortTable.end())
        throw FtpServerException(MsgRangeSizeInUse);
    // Entries that stay keep their marks; added ones start free.
    PasvPortTable.resize(Kept, 0);
    FPasvPortRangeSize = Value;
}

TFtpString TFtpServer::AllocatePasvPort() {
    // Without a range the answer is port 0, which lets the system pick one; the empty string below
    // means instead that the range is used up.
    if (FPasvPortRangeSize == 0 || FPasvPortRangeStart == 0)
        return "0";
    auto Free = std::find(PasvPortTable.begin(), PasvPortTable.end(), 0);
    if (Free == PasvPortTable.end())
        return {};
    *Free = PortTaken;
    // With start 50000 and entries 0 and 1 taken, entry 2 is marked and the result is "50002".
    return std::to_string(FPasvPortRangeStart + (Free - PasvPortTable.begin()));
}

void TFtpServer::ReleasePasvPort(TFtpCtrlSocket& Client) {
    auto& Port = Client.FTransfer.PasvRangePort;
    // 0 means that the session holds no range port, and the bounds keep the index inside the
    // table.
    if (Port != 0 && Port >= FPasvPortRangeStart && Port < FPasvPortRangeStart + FPasvPortRangeSize)
        PasvPortTable[static_cast<std::size_t>(Port - FPasvPortRangeStart)] = 0;
    // Port is a reference into the session, so a second release does nothing and cannot free a
    // port that another session has taken since.
    Port = 0;
}

void TFtpServer::LeavePassiveMode(TFtpCtrlSocket& Client) {
    ReleasePasvPort(Client);
    Client.FTransfer.Passive = false;
}

// The line receiver: cuts the control connection's byte stream into command lines.
#include "ftp/control/ctrl_socket.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char OverlongLineCommand[] = "OVER";

} // namespace

void TFtpCtrlSocket::TriggerDataAvailable(int) {
    ReceiveIntoBuffer();
    HandOverBufferedLines();
    // A held session with a full buffer leaves further input with the system until released.
    if (Held && RcvCnt >= RcvSize() - 1)
        PauseReceive();
}

void TFtpCtrlSocket::ReceiveIntoBuffer() {
    // One byte of the buffer stays free, so a full buffer holds RcvSize - 1 bytes of a line.
    std::int32_t Room = RcvSize() - RcvCnt - 1;
    if (Room <= 0)
        return;
    int Count = Receive(RcvBuf.data() + RcvCnt, static_cast<std::size_t>(Room));
    if (Count > 0)
        RcvCnt += Count;
}

void TFtpCtrlSocket::HandOverBufferedLines() {
    while (!Held && RcvCnt > 0) {
        auto* Begin = RcvBuf.data();
        auto* LineFeed = std::find(Begin, Begin + RcvCnt, '\n');
        if (LineFeed == Begin + RcvCnt) {
            if (RcvCnt < RcvSize() - 1)
                return; // wait for the rest of the line
            // A full buffer without a line end: the line is too long and becomes OVER.
            RcvCnt = 0;
            NoteCommand();
            TriggerCommand(OverlongLineCommand, sizeof(OverlongLineCommand) - 1);
            return;
        }
        auto LineLength = static_cast<std::int32_t>(LineFeed - Begin);
        NoteCommand();
        bool EndsWithCr = LineLength >= 1 && Begin[LineLength - 1] == '\r';
        TriggerCommand(Begin, EndsWithCr ? LineLength - 1 : LineLength);
        // RcvCnt is not 0 during the call, so the handler cannot have resized the buffer.
        std::int32_t Rest = RcvCnt - LineLength - 1;
        if (DropBufferedLines) {
            // SECURITY: bytes sent in the clear behind AUTH must not pass as protected commands.
            DropBufferedLines = false;
            Rest = 0;
        }
        if (Rest > 0)
            std::memmove(RcvBuf.data(), RcvBuf.data() + LineLength + 1, Rest);
        RcvCnt = Rest;
    }
}

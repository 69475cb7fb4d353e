// TLS on data connections (PROT P): the handshake after the connection comes up and before the
// transfer starts, and the check that the client resumed its control connection's session.
#include "ftp/control/ftp_server.h"
#include "ftp/control/ftp_text.h"
#include "ftp/control/tls_replies.h"
#include "platform/tls/server_context.h"
#include "platform/tls/tls_errors.h"

bool TFtpServer::SecureDataConnection(TFtpCtrlSocket& Client, TAsyncSocket& Data,
                                      void (TFtpServer::*Resume)(TFtpCtrlSocket&, TAsyncSocket&,
                                                                 int)) {
    if (!Client.ProtectData || !TlsContext || Data.TlsActive())
        return false;
    TCustomAsyncSocket::TTlsStart How;
    How.IssueTickets = false; // data connections resume the control connection's session
    Data.OnTlsHandshakeDone = [this, &Client, Resume](TCustomAsyncSocket& Socket, int Error) {
        DataTlsDone(Client, Socket, Resume, Error);
    };
    try {
        Data.StartTls(*TlsContext, How);
    } catch (const dualserv::tls::ETlsError& Failure) {
        Client.FTransfer.MissConnection(FormatReply(MsgDataTlsFailed, {Failure.what()}));
        PostClientNotice(Client, &TFtpServer::AbortTransferNotice);
    }
    return true;
}

void TFtpServer::DataTlsDone(TFtpCtrlSocket& Client, TAsyncSocket& Data,
                             void (TFtpServer::*Resume)(TFtpCtrlSocket&, TAsyncSocket&, int),
                             int Error) {
    auto& Transfer = Client.FTransfer;
    if (Error != 0) {
        // The socket closes itself next; its close brings the 425 reply.
        Transfer.MissConnection(FormatReply(MsgDataTlsFailed, {Data.TlsFailureReason()}));
        return;
    }
    if (RequireTlsSessionReuse) {
        const auto Tag = dualserv::tls::TServerContext::ResumedTag(Data.TlsConnection());
        // SECURITY: only the client holding this session's TLS secrets may take its data
        // connection; anyone else who reaches the port first gets nothing and moves nothing.
        if (!Tag || *Tag != Client.TlsSessionTag) {
            Transfer.MissConnection(MsgDataTlsNotResumed);
            PostClientNotice(Client, &TFtpServer::AbortTransferNotice);
            return;
        }
    }
    (this->*Resume)(Client, Data, 0);
}

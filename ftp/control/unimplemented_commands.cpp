// Commands whose families are not built yet answer 502. Each family deletes its entries here
// as it implements them in its own file.
#include "ftp/control/dispatch_replies.h"
#include "ftp/control/ftp_server.h"

#define DUALSERV_NOT_IMPLEMENTED(Command)                                                          \
    void TFtpServer::Command(TFtpCtrlSocket&, TFtpString&, TFtpString&, TFtpString& Answer) {      \
        Answer = ReplyNotImplemented;                                                              \
    }

DUALSERV_NOT_IMPLEMENTED(CommandLIST)
DUALSERV_NOT_IMPLEMENTED(CommandNLST)
DUALSERV_NOT_IMPLEMENTED(CommandMLST)
DUALSERV_NOT_IMPLEMENTED(CommandMLSD)

// OPTS: options of other commands (RFC 2389). UTF8 ON is what names already are; MLST selects
// the facts of this session's MLSD and MLST lines (RFC 3659).
#include "ftp/control/ftp_server.h"
#include "ftp/control/ftp_text.h"
#include "ftp/files/mlst_facts.h"
#include "ftp/files/opts_replies.h"

void TFtpServer::CommandOPTS(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params,
                             TFtpString& Answer) {
    const std::size_t NameEnd = Params.find(' ');
    const TFtpString Option = Params.substr(0, NameEnd);
    const TFtpString Value =
        NameEnd == TFtpString::npos ? TFtpString() : TrimBlanks(Params.substr(NameEnd));
    const TFtpString Name = UpperCase(Option);
    if (Name == "UTF8") {
        Answer = Value.empty() || UpperCase(Value) == "ON" ? ReplyUtf8On : ReplyUtf8AlwaysOn;
    } else if (Name == "MLST") {
        Client.MlstFacts = ParseMlstFactSelection(Value);
        const TFtpString Facts = MlstFactList(Client.MlstFacts);
        Answer = FormatReply(ReplyMlstOpts, {Facts.empty() ? Facts : " " + Facts});
    } else {
        Answer = FormatReply(ReplyOptsUnknown, {Option});
    }
}

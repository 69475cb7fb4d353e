// FEAT: the extensions this engine implements (the TLS ones while TLS is offered), with the
// session's MLST facts.
#include "ftp/control/ftp_server.h"
#include "ftp/control/ftp_text.h"
#include "ftp/control/tls_replies.h"
#include "ftp/files/mlst_facts.h"

namespace {

// Every line but the last ends with CR LF here; SendAnswer adds the final one. The first "%s"
// is every fact served, a star marking those selected (all unless OPTS MLST chose others); the
// second the TLS lines while TLS is offered.
constexpr char ReplyFeatures[] = "211-Extensions supported:\r\n"
                                 "  SIZE\r\n"
                                 "  REST STREAM\r\n"
                                 "  MDTM\r\n"
                                 "  MDTM YYYYMMDDHHMMSS[+-TZ] filename\r\n"
                                 "  MLST %s\r\n"
                                 "  MFMT\r\n"
                                 "  MD5\r\n"
                                 "  EPSV\r\n"
                                 "  EPRT\r\n"
                                 "  UTF8\r\n"
                                 "%s"
                                 "211 END";

} // namespace

void TFtpServer::CommandFEAT(TFtpCtrlSocket& Client, TFtpString&, TFtpString&, TFtpString& Answer) {
    Answer = FormatReply(ReplyFeatures,
                         {MlstFeatureFacts(Client.MlstFacts), TlsOffered() ? FeatureLinesTls : ""});
}

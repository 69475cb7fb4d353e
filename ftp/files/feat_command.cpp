// FEAT: the fixed list of extensions this engine implements.
#include "ftp/control/ftp_server.h"

namespace {

// Every line but the last ends with CR LF here; SendAnswer adds the final one.
constexpr char ReplyFeatures[] = "211-Extensions supported:\r\n"
                                 "  SIZE\r\n"
                                 "  REST STREAM\r\n"
                                 "  MDTM\r\n"
                                 "  MDTM YYYYMMDDHHMMSS[+-TZ] filename\r\n"
                                 "  MLST size*;type*;perm*;create*;modify*;\r\n"
                                 "  MFMT\r\n"
                                 "  MD5\r\n"
                                 "211 END";

} // namespace

void TFtpServer::CommandFEAT(TFtpCtrlSocket&, TFtpString&, TFtpString&, TFtpString& Answer) {
    Answer = ReplyFeatures;
}

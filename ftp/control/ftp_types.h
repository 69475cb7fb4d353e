#pragma once

#include <set>
#include <stdexcept>
#include <string>

// 8-bit text of commands, replies, paths and event arguments; no character-set conversion.
using TFtpString = std::string;

// Login state of a session.
enum TFtpCtrlState {
    ftpcInvalid,         // created, no greeting yet
    ftpcWaitingUserCode, // greeting sent, or a PASS failed
    ftpcWaitingPassword, // USER received
    ftpcReady,           // logged in
    ftpcWaitingAnswer,   // never entered by the engine
};

// Path options of a session, copied from the server's options at accept.
enum TFtpCtrlOption { ftpcoAcceptUnc, ftpcoCwdCheck, ftpcoCdupHome, ftpcoHidePhysicalPath };
using TFtpCtrlOptions = std::set<TFtpCtrlOption>;

// Kind of the command being handled; the data path chooses its handlers by it.
enum TFtpCommandKind {
    ckPort,
    ckStor,
    ckRetr,
    ckCwd,
    ckXpwd,
    ckPwd,
    ckUser,
    ckPass,
    ckList,
    ckRmd,
    ckType,
    ckSyst,
    ckQuit,
    ckDele,
    ckRnfr,
    ckMkd,
    ckRnto,
    ckNoop,
    ckNlst,
    ckCdup,
    ckSize,
    ckRest,
    ckAppe,
    ckStru,
    ckMdtm,
    ckStou,
    ckFeat,
    ckMlst,
    ckMlsd,
    ckMfmt,
    ckMd5,
};

enum TFtpsOption {
    ftpsCwdCheck,
    ftpsCdupHome,
    ftpsCalcMD5OnTheFly,
    ftpsNoPasvIpAddrInLan,
    ftpsNoPasvIpAddrSameSubnet,
    ftpsHidePhysicalPath,
};
using TFtpsOptions = std::set<TFtpsOption>;

// Whether sessions may protect themselves with TLS (AUTH TLS, PROT P), or must before they log
// in and move data.
enum TFtpTlsPolicy { ftlsOff, ftlsAllowed, ftlsRequired };

class FtpServerException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class EFtpCtrlSocketException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

#pragma once

// Replies of the TLS commands (RFC 4217: AUTH, PBSZ, PROT, CCC) and of the TLS policy.
inline constexpr char ReplyAuthOk[] = "234 AUTH %s successful; starting TLS.";
inline constexpr char ReplyTlsNotAvailable[] = "502 TLS is not available on this server.";
inline constexpr char ReplyAuthAgain[] = "503 TLS is already active on this connection.";
inline constexpr char ReplyAuthMechanism[] = "504 AUTH %s not supported; use AUTH TLS.";
inline constexpr char ReplyPbszOk[] = "200 PBSZ=0";
inline constexpr char ReplyPbszBeforeAuth[] = "503 PBSZ needs AUTH TLS first.";
inline constexpr char ReplyPbszMissing[] = "501 PBSZ needs an argument.";
inline constexpr char ReplyProtOk[] = "200 Protection level set to %s.";
inline constexpr char ReplyProtBeforePbsz[] = "503 PROT needs PBSZ first.";
inline constexpr char ReplyProtNotSupported[] = "536 Protection level %s not supported.";
inline constexpr char ReplyProtUnknown[] = "504 Unknown protection level '%s'.";
inline constexpr char ReplyCccRefused[] =
    "533 CCC refused: the control connection stays protected.";
// tls = "required"
inline constexpr char ReplyTlsRequiredForUser[] = "530 TLS required: send AUTH TLS before USER.";
inline constexpr char ReplyProtPRequired[] =
    "521 Data connections must be protected: send PROT P first.";
// The data connection of a PROT P transfer; the reply is the transfer's 425.
inline constexpr char MsgDataTlsFailed[] = "TLS handshake of data connection failed: %s";
inline constexpr char MsgDataTlsNotResumed[] = "TLS session of data connection not resumed";
// FEAT lines while TLS is offered.
inline constexpr char FeatureLinesTls[] = "  AUTH TLS\r\n"
                                          "  PBSZ\r\n"
                                          "  PROT\r\n";

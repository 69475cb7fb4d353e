/*
 * Holds the texts that the data commands and both transfer directions answer with. Those that
 * begin with a three-digit code are whole replies, and clients act on that code; the others are
 * fragments that end up inside a reply, as MsgNoPasvPorts does when CommandPASV catches it and
 * puts it into ReplyPasvFailed. Placeholders must keep matching the arguments that the callers
 * pass.
 */
#pragma once

// Replies and messages of data connections, downloads and uploads.

// PORT, PASV, EPRT, EPSV, ABOR
inline constexpr char ReplyPortOk[] = "200 Port command successful.";
// Covers an unreadable argument, an address other than the client's own and a port outside
// 1024..65535: an argument ending in 3,255 means 3 * 256 + 255 = 1023 and is refused.
inline constexpr char ReplyPortInvalid[] = "501 Invalid PORT command.";
// Four address bytes, then the port's high and low byte: port 50000 is sent as 195,80.
inline constexpr char ReplyPasvOk[] = "227 Entering Passive Mode (%d,%d,%d,%d,%d,%d).";
inline constexpr char ReplyPasvFailed[] = "500 PASV exception: '%s'.";
inline constexpr char ReplyEprtOk[] = "200 EPRT command successful.";
inline constexpr char ReplyEprtInvalid[] = "501 Invalid EPRT command.";
// Carries the port alone; the client connects to the address it already uses for the control
// connection.
inline constexpr char ReplyEpsvOk[] = "229 Entering Extended Passive Mode (|||%d|)";
inline constexpr char ReplyEpsvAllOk[] = "200 EPSV ALL command successful.";
inline constexpr char ReplyEpsvInvalid[] = "501 Invalid EPSV command.";
inline constexpr char ReplyEpsvFailed[] = "500 EPSV exception: '%s'.";
inline constexpr char ReplyNetworkNotSupported[] = "522 Network protocol not supported, use (%d)";
inline constexpr char ReplyAfterEpsvAll[] = "503 %s not allowed after EPSV ALL.";
inline constexpr char MsgPasvNeedsIPv4[] = "PASV is for IPv4, use EPSV";
// No transfer was running, even if an unused passive connection was closed.
inline constexpr char ReplyAborOk[] = "225 ABOR command successful.";
// After the aborted transfer's 426 reply.
inline constexpr char ReplyAborClosed[] = "226 ABOR command successful.";
inline constexpr char MsgNoPasvPorts[] = "No available PASV Ports";
inline constexpr char MsgInvalidPasvAddress[] = "Invalid PASV IP Address";
inline constexpr char MsgAbortRequested[] = "ABORT requested by client";
// The passive accept timeout: a transfer command that waited for the connection gets this.
inline constexpr char ReplyNoDataConnection[] = "425 Can't open data connection; %s.";
inline constexpr char MsgNoPassiveConnection[] = "no connection within %s seconds";
inline constexpr char MsgInvalidRangeStart[] = "Invalid PasvPortRangeStart %d.";
inline constexpr char MsgInvalidRangeSize[] = "Invalid PasvPortRangeSize %d.";
inline constexpr char MsgRangeStartInUse[] =
    "Unable to change PasvPortRangeStart when port is in use.";
inline constexpr char MsgRangeSizeInUse[] =
    "Unable to change PasvPortRangeSize when port is in use.";

// Shared by both directions
inline constexpr char ReplyOpeningData[] = "150 Opening data connection for %s.";
inline constexpr char MsgTransferOk[] = "Transfer Ok";
// Ends in a separator because the error's detail is appended to it.
inline constexpr char MsgConnectError[] = "Client data socket connection Error - ";
inline constexpr char MsgResumeFailed[] = "Unable to set resume position in local file";
inline constexpr char MsgTransferRunning[] = "A transfer is already in progress";

// REST, RETR and the send path
inline constexpr char ReplyRestOk[] = "350 REST supported. Ready to resume at byte offset %d.";
inline constexpr char ReplyRestSyntax[] = "501 Syntax error in parameter: %s.";
inline constexpr char ReplyRetrRefused[] = "500 Cannot RETR.";
// Can also follow a 150: StartSendNotice sends it when making the data connection throws.
inline constexpr char ReplyRetrFailed[] = "501 Cannot RETR. %s";
inline constexpr char ReplyFileSent[] = "226 File sent ok";
inline constexpr char MsgFileNotFound[] = "File not found: ";
inline constexpr char MsgSendError[] = "Send Error - ";
inline constexpr char MsgClosedWithError[] = "Error - ";

// STOR, APPE, STOU and the receive path
inline constexpr char ReplyStorFailed[] = "501 Cannot STOR. %s";
inline constexpr char ReplyStouFailed[] = "501 Cannot STOU. %s";
inline constexpr char ReplyPermissionDenied[] = "501 Permission Denied";
inline constexpr char ReplyAppeRefused[] = "500 Cannot APPE.";
inline constexpr char ReplyAppeFailed[] = "550 APPE failed.";
inline constexpr char ReplyAppeOk[] =
    "150 APPE supported.  Ready to append file \"%s\" at offset %d.";
// An upload that failed, or any transfer that ABOR or the data timeout ended.
inline constexpr char ReplyTransferAborted[] = "426 Connection closed; %s.";
// Has no final period, since the 426 line supplies it: "426 Connection closed; data connection
// timed out (300 seconds)."
inline constexpr char MsgDataTimeout[] = "data connection timed out (%s seconds)";
inline constexpr char ReplyUploadClosedWithError[] =
    "426 Connection closed; transfer aborted. Error %s";
inline constexpr char ReplyFileReceived[] = "226 File received ok";
// With STOU the server picks the name, so the reply has to tell it.
inline constexpr char ReplyUniqueFileCreated[] = "250 '%s': file created.";
inline constexpr char MsgFileNameMissing[] = "File name not specified";
inline constexpr char MsgUniqueFileFailed[] = "Error creating unique file";
inline constexpr char UniqueFilePrefix[] = "FTP";

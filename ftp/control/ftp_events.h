/*
 * Defines the callable types of the server's event members, through which an application watches
 * or steers the engine. The signature shows how far a handler can go: a const parameter only
 * informs, while a non-const string or bool brings in the engine's proposal and takes back the
 * handler's decision. CWD, for example, passes its directory as const with Allowed, so a handler
 * can permit or refuse but not redirect, whereas RMD goes on with the path its handler leaves.
 * Handlers normally run on the engine thread in the middle of a command, so a slow one holds up
 * the other sessions.
 */
#pragma once

#include "ftp/control/ftp_types.h"
#include "platform/net/async_socket.h"

#include <cstdint>
#include <functional>
#include <string>

// Declared here and not included, because ftp_server.h includes this header before it defines the
// class, and including it back would make a circle. The signatures below name the class only by
// reference, for which a declaration is enough. Code that uses members of Sender in a handler
// needs the full header.
class TFtpServer;
// Passed by reference where a session is certain, and by pointer in the authenticate event, where
// there may be none.
class TFtpCtrlSocket;

// Events of TFtpServer. Sender is the server, Client the session concerned; reference
// parameters are in/out. An unset event is not fired and the engine's own decision stands.

using TFtpSrvNotifyEvent = std::function<void(TFtpServer& Sender)>;
using TFtpSrvClientConnectEvent =
    std::function<void(TFtpServer& Sender, TFtpCtrlSocket& Client, std::uint16_t AError)>;
// Client is null and HomeDir a copy when the check runs on a worker thread (AsyncAuthenticate):
// the handler must then touch neither the server nor any session. Otherwise HomeDir is the
// session's own HomeDir.
using TFtpSrvAuthenticateEvent =
    std::function<void(TFtpServer& Sender, TFtpCtrlSocket* Client, const TFtpString& UserName,
                       const TFtpString& Password, TFtpString& HomeDir, bool& Authenticated)>;
using TFtpSrvClientCommandEvent =
    std::function<void(TFtpServer& Sender, TFtpCtrlSocket& Client, TFtpString& Keyword,
                       TFtpString& Params, TFtpString& Answer)>;
using TFtpSrvAnswerToClientEvent =
    std::function<void(TFtpServer& Sender, TFtpCtrlSocket& Client, TFtpString& Answer)>;
using TFtpSrvChangeDirectoryEvent = std::function<void(TFtpServer& Sender, TFtpCtrlSocket& Client,
                                                       const TFtpString& Directory, bool& Allowed)>;
using TFtpSrvValidateXferEvent = std::function<void(TFtpServer& Sender, TFtpCtrlSocket& Client,
                                                    TFtpString& FilePath, bool& Allowed)>;
using TFtpSrvBuildFilePathEvent =
    std::function<void(TFtpServer& Sender, TFtpCtrlSocket& Client, const std::string& Directory,
                       const std::string& FileName, std::string& NewFileName)>;
using TFtpSrvBuildDirectoryEvent = std::function<void(TFtpServer& Sender, TFtpCtrlSocket& Client,
                                                      TFtpString& Directory, bool Detailed)>;
using TFtpSrvDataSessionConnectedEvent = std::function<void(
    TFtpServer& Sender, TFtpCtrlSocket& Client, TAsyncSocket& Data, std::uint16_t AError)>;
using TFtpSrvDataAvailableEvent =
    std::function<void(TFtpServer& Sender, TFtpCtrlSocket& Client, TAsyncSocket& Data,
                       const char* Buf, std::int32_t Len, std::uint16_t AError)>;
using TFtpSrvRetrDataSentEvent = std::function<void(TFtpServer& Sender, TFtpCtrlSocket& Client,
                                                    TAsyncSocket& Data, std::uint16_t AError)>;
using TFtpSrvGetUniqueFileNameEvent =
    std::function<void(TFtpServer& Sender, TFtpCtrlSocket& Client, TFtpString& FileName)>;
using TFtpSrvGetProcessingEvent =
    std::function<void(TFtpServer& Sender, TFtpCtrlSocket& Client, bool& DelayedSend)>;
using TFtpSrvOnPasvIpAddrEvent = std::function<void(TFtpServer& Sender, TFtpCtrlSocket& Client,
                                                    TFtpString& APasvIpAddr, bool& SetPasvIpAddr)>;
using TFtpSrvCalculateMd5Event =
    std::function<void(TFtpServer& Sender, TFtpCtrlSocket& Client, TFtpString& FilePath,
                       TFtpString& Md5Sum, bool& Allowed)>;
using TFtpSrvMd5CalculatedEvent =
    std::function<void(TFtpServer& Sender, TFtpCtrlSocket& Client, const TFtpString& FilePath,
                       const TFtpString& Md5Sum)>;
using TFtpSecurityContextEvent = std::function<void(TFtpServer& Sender, TFtpCtrlSocket& Client)>;
using TFtpSrvAcceptPausedEvent = std::function<void(TFtpServer& Sender, int Error)>;

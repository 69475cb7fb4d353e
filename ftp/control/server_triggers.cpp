// One trigger per event: each fires its event when a handler is installed.
#include "ftp/control/ftp_server.h"

// No trigger here catches anything: an exception from a handler reaches the trigger's caller, as
// CheckPassword relies on to turn it into a refused login. Handlers run on the calling thread,
// before the trigger returns.
void TFtpServer::TriggerServerStart() {
    if (OnStart)
        OnStart(*this);
}

void TFtpServer::TriggerServerStop() {
    if (OnStop)
        OnStop(*this);
}

// Client is a pointer because the check on a worker passes nullptr; a handler must then manage
// with the other arguments. HomeDir is in that case the worker's copy, which reaches the session
// only once the check is done.
void TFtpServer::TriggerAuthenticate(TFtpCtrlSocket* Client, const TFtpString& UserName,
                                     const TFtpString& Password, TFtpString& HomeDir,
                                     bool& Authenticated) {
    // CheckPassword presets Authenticated to true, so without a handler it would stay true;
    // CommandPASS therefore starts a check only when OnAuthenticate is set.
    if (OnAuthenticate)
        OnAuthenticate(*this, Client, UserName, Password, HomeDir, Authenticated);
}

// Directory is const, so the handler can only permit or refuse. With no handler the value the
// caller put in Allowed decides, as in the other triggers that have this flag.
void TFtpServer::TriggerChangeDirectory(TFtpCtrlSocket& Client, const TFtpString& Directory,
                                        bool& Allowed) {
    if (OnChangeDirectory)
        OnChangeDirectory(*this, Client, Directory, Allowed);
}

void TFtpServer::TriggerMakeDirectory(TFtpCtrlSocket& Client, const TFtpString& Directory,
                                      bool& Allowed) {
    if (OnMakeDirectory)
        OnMakeDirectory(*this, Client, Directory, Allowed);
}

// Directory is passed by reference and may be rewritten by the handler; Detailed is a copy, so
// changing it has no effect on the caller.
void TFtpServer::TriggerBuildDirectory(TFtpCtrlSocket& Client, TFtpString& Directory,
                                       bool Detailed) {
    if (OnBuildDirectory)
        OnBuildDirectory(*this, Client, Directory, Detailed);
}

void TFtpServer::TriggerAlterDirectory(TFtpCtrlSocket& Client, TFtpString& Directory,
                                       bool Detailed) {
    if (OnAlterDirectory)
        OnAlterDirectory(*this, Client, Directory, Detailed);
}

// The handler may rewrite Answer in place; the caller sees the new text when this returns.
void TFtpServer::TriggerSendAnswer(TFtpCtrlSocket& Client, TFtpString& Answer) {
    if (OnAnswerToClient)
        OnAnswerToClient(*this, Client, Answer);
}

// ServerSessionAvailable fires this once the session is listed and set up, but before the
// connection limits and the greeting. The handler may close the session, which is why the caller
// checks IsClient and State again afterwards.
void TFtpServer::TriggerClientConnect(TFtpCtrlSocket& Client, std::uint16_t AError) {
    if (OnClientConnect)
        OnClientConnect(*this, Client, AError);
}

// ClientClosedNotice fires this as its last step, when the session has already left ClientList and
// is about to be freed. A handler must not keep the reference beyond the call.
void TFtpServer::TriggerClientDisconnect(TFtpCtrlSocket& Client, std::uint16_t AError) {
    if (OnClientDisconnect)
        OnClientDisconnect(*this, Client, AError);
}

// Keyword, Params and Answer are all open to change, so the caller must go on with the values as
// they are after the call.
void TFtpServer::TriggerClientCommand(TFtpCtrlSocket& Client, TFtpString& Keyword,
                                      TFtpString& Params, TFtpString& Answer) {
    if (OnClientCommand)
        OnClientCommand(*this, Client, Keyword, Params, Answer);
}

void TFtpServer::TriggerStorSessionConnected(TFtpCtrlSocket& Client, TAsyncSocket& Data,
                                             std::uint16_t AError) {
    if (OnStorSessionConnected)
        OnStorSessionConnected(*this, Client, Data, AError);
}

void TFtpServer::TriggerStorSessionClosed(TFtpCtrlSocket& Client, TAsyncSocket& Data,
                                          std::uint16_t AError) {
    if (OnStorSessionClosed)
        OnStorSessionClosed(*this, Client, Data, AError);
}

// FilePath is not const: besides refusing through Allowed, the handler can put another path in its
// place, so the caller must use the text as it stands afterwards. The other Validate triggers work
// alike.
void TFtpServer::TriggerValidatePut(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed) {
    if (OnValidatePut)
        OnValidatePut(*this, Client, FilePath, Allowed);
}

void TFtpServer::TriggerValidateSize(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed) {
    if (OnValidateSize)
        OnValidateSize(*this, Client, FilePath, Allowed);
}

void TFtpServer::TriggerValidateDele(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed) {
    if (OnValidateDele)
        OnValidateDele(*this, Client, FilePath, Allowed);
}

void TFtpServer::TriggerValidateRmd(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed) {
    if (OnValidateRmd)
        OnValidateRmd(*this, Client, FilePath, Allowed);
}

void TFtpServer::TriggerValidateRnFr(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed) {
    if (OnValidateRnFr)
        OnValidateRnFr(*this, Client, FilePath, Allowed);
}

void TFtpServer::TriggerValidateRnTo(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed) {
    if (OnValidateRnTo)
        OnValidateRnTo(*this, Client, FilePath, Allowed);
}

void TFtpServer::TriggerRetrSessionConnected(TFtpCtrlSocket& Client, TAsyncSocket& Data,
                                             std::uint16_t AError) {
    if (OnRetrSessionConnected)
        OnRetrSessionConnected(*this, Client, Data, AError);
}

void TFtpServer::TriggerRetrSessionClosed(TFtpCtrlSocket& Client, TAsyncSocket& Data,
                                          std::uint16_t AError) {
    if (OnRetrSessionClosed)
        OnRetrSessionClosed(*this, Client, Data, AError);
}

void TFtpServer::TriggerValidateGet(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed) {
    if (OnValidateGet)
        OnValidateGet(*this, Client, FilePath, Allowed);
}

// The bytes are read-only for the handler, and nothing here adds a terminator to Buf, so it has to
// go by Len.
void TFtpServer::TriggerStorDataAvailable(TFtpCtrlSocket& Client, TAsyncSocket& Data,
                                          const char* Buf, std::int32_t Len, std::uint16_t AError) {
    if (OnStorDataAvailable)
        OnStorDataAvailable(*this, Client, Data, Buf, Len, AError);
}

void TFtpServer::TriggerRetrDataSent(TFtpCtrlSocket& Client, TAsyncSocket& Data,
                                     std::uint16_t AError) {
    if (OnRetrDataSent)
        OnRetrDataSent(*this, Client, Data, AError);
}

// FileName carries a value both ways: whatever the caller puts in remains when no handler is set.
void TFtpServer::TriggerGetUniqueFileName(TFtpCtrlSocket& Client, TFtpString& FileName) {
    if (OnGetUniqueFileName)
        OnGetUniqueFileName(*this, Client, FileName);
}

void TFtpServer::TriggerGetProcessing(TFtpCtrlSocket& Client, bool& DelayedSend) {
    if (OnGetProcessing)
        OnGetProcessing(*this, Client, DelayedSend);
}

// The address and the flag are separate outputs, and a handler may set one without the other; the
// caller has to preset both.
void TFtpServer::TriggerPasvIpAddr(TFtpCtrlSocket& Client, TFtpString& APasvIpAddr,
                                   bool& SetPasvIpAddr) {
    if (OnPasvIpAddr)
        OnPasvIpAddr(*this, Client, APasvIpAddr, SetPasvIpAddr);
}

// BuildFilePath passes NewFileName empty. Left empty, it means that ResolveFilePath does the work;
// any other text is taken as the final path without further resolving.
void TFtpServer::TriggerBuildFilePath(TFtpCtrlSocket& Client, const std::string& Directory,
                                      const std::string& FileName, std::string& NewFileName) {
    if (OnBuildFilePath)
        OnBuildFilePath(*this, Client, Directory, FileName, NewFileName);
}

void TFtpServer::TriggerValidateMfmt(TFtpCtrlSocket& Client, TFtpString& FilePath, bool& Allowed) {
    if (OnValidateMfmt)
        OnValidateMfmt(*this, Client, FilePath, Allowed);
}

// The handler can supply the sum, change the path or refuse; Md5Sum and Allowed keep the caller's
// values if it does nothing.
void TFtpServer::TriggerCalculateMd5(TFtpCtrlSocket& Client, TFtpString& FilePath,
                                     TFtpString& Md5Sum, bool& Allowed) {
    if (OnCalculateMd5)
        OnCalculateMd5(*this, Client, FilePath, Md5Sum, Allowed);
}

// Path and sum are const here, so this only reports a result and cannot alter it.
void TFtpServer::TriggerMd5Calculated(TFtpCtrlSocket& Client, const TFtpString& FilePath,
                                      const TFtpString& Md5Sum) {
    if (OnMd5Calculated)
        OnMd5Calculated(*this, Client, FilePath, Md5Sum);
}

// Nothing here records that a context was entered; pairing this with TriggerLeaveSecurityContext,
// also when an exception passes, is up to the caller.
void TFtpServer::TriggerEnterSecurityContext(TFtpCtrlSocket& Client) {
    if (OnEnterSecurityContext)
        OnEnterSecurityContext(*this, Client);
}

void TFtpServer::TriggerLeaveSecurityContext(TFtpCtrlSocket& Client) {
    if (OnLeaveSecurityContext)
        OnLeaveSecurityContext(*this, Client);
}

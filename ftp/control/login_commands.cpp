// USER and PASS, with the password check on the engine thread or on a worker, and the delay
// and limit of refused logins.
#include "ftp/control/dispatch_replies.h"
#include "ftp/control/ftp_server.h"
#include "ftp/control/ftp_text.h"
#include "ftp/control/login_replies.h"

#include <optional>

void TFtpServer::CommandUSER(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params,
                             TFtpString& Answer) {
    Client.UserName = TrimBlanks(Params);
    Client.FtpState = ftpcWaitingPassword;
    Answer = FormatReply(ReplyPasswordRequired, {Client.UserName});
}

void TFtpServer::CommandPASS(TFtpCtrlSocket& Client, TFtpString&, TFtpString& Params,
                             TFtpString& Answer) {
    if (Client.FtpState != ftpcWaitingPassword) {
        Answer = ReplyLoginWithUserFirst;
        return;
    }
    Client.PassWord = TrimBlanks(Params);
    if (AsyncAuthenticate && OnAuthenticate) {
        AuthenticateOnWorker(Client);
        return;
    }
    // SECURITY: the clear password is not kept once checked, also when the check throws.
    struct TPasswordWipe {
        TFtpString& Password;
        ~TPasswordWipe() { Password.clear(); }
    } Wipe{Client.PassWord};
    bool Authenticated = false;
    std::optional<TFtpString> Failure;
    if (OnAuthenticate)
        Failure =
            CheckPassword(&Client, Client.UserName, Client.PassWord, Client.HomeDir, Authenticated);
    Answer = Failure ? ReplyExceptionPrefix + *Failure : FinishLogin(Client, Authenticated);
    if (!Authenticated) {
        Client.AnswerDelayed = true;
        RefuseLogin(Client, Answer);
    }
}

std::optional<TFtpString> TFtpServer::CheckPassword(TFtpCtrlSocket* Client,
                                                    const TFtpString& UserName,
                                                    const TFtpString& Password, TFtpString& HomeDir,
                                                    bool& Authenticated) {
    Authenticated = true; // the hook refuses by clearing it
    // SECURITY: a check that fails in any way refuses the login.
    try {
        TriggerAuthenticate(Client, UserName, Password, HomeDir, Authenticated);
        return std::nullopt;
    } catch (const std::exception& Failure) {
        Authenticated = false;
        return TFtpString(Failure.what());
    } catch (...) {
        Authenticated = false;
        return std::nullopt;
    }
}

TFtpString TFtpServer::FinishLogin(TFtpCtrlSocket& Client, bool Authenticated) {
    if (!Authenticated) {
        Client.FtpState = ftpcWaitingUserCode;
        return ReplyLoginIncorrect;
    }
    Client.FtpState = ftpcReady;
    Client.LoggedInOnce = true;
    Client.SetDirectory(Client.HomeDir);
    return FormatReply(ReplyLoggedIn, {Client.UserName});
}

void TFtpServer::RefuseLogin(TFtpCtrlSocket& Client, const TFtpString& Answer) {
    ++Client.LoginFailures;
    const bool LastAttempt = MaxLoginFailures > 0 && Client.LoginFailures >= MaxLoginFailures;
    // SECURITY: every refused guess costs the delay, and the session sends no further guess (no
    // command at all) until its reply; the delay runs on a timer, so others are served meanwhile.
    Client.HoldCommands();
    PostNoticeAfter(LoginFailureDelay, &Client, Client.SessionId,
                    [this, Session = &Client, Answer, LastAttempt] {
                        SendAnswer(*Session, Answer);
                        if (LastAttempt)
                            PostClientNotice(*Session, &TFtpServer::CloseRequestNotice);
                        else
                            Session->ReleaseCommands();
                    });
}

void TFtpServer::AuthenticateOnWorker(TFtpCtrlSocket& Client) {
    struct TCheck {
        TFtpString UserName;
        TFtpString Password;
        TFtpString HomeDir;
        bool Authenticated = false;
        std::optional<TFtpString> Failure; // message of an exception from the check
    };
    auto Check = std::make_shared<TCheck>(
        TCheck{Client.UserName, std::move(Client.PassWord), Client.HomeDir, false, {}});
    Client.PassWord.clear(); // SECURITY: only the worker holds the clear password
    Client.HoldCommands();
    Client.AnswerDelayed = true;
    RunWorker(
        Client,
        [this, Check](std::stop_token) {
            // Touches no session: everything it needs was copied above.
            Check->Failure = CheckPassword(nullptr, Check->UserName, Check->Password,
                                           Check->HomeDir, Check->Authenticated);
            Check->Password.clear();
        },
        [this, Check](TFtpCtrlSocket& Session) {
            if (Session.State() != ssConnected)
                return; // closed during the check: nothing to answer
            // As on the engine thread: an exception from the check or the directory rules
            // becomes the 501 reply.
            TFtpString Answer;
            if (Check->Failure) {
                Answer = ReplyExceptionPrefix + *Check->Failure;
            } else {
                Session.HomeDir = Check->HomeDir;
                try {
                    Answer = FinishLogin(Session, Check->Authenticated);
                } catch (const std::exception& Failure) {
                    Answer = ReplyExceptionPrefix + TFtpString(Failure.what());
                }
            }
            if (!Check->Authenticated) {
                RefuseLogin(Session, Answer); // still held: released after the delay
                return;
            }
            SendAnswer(Session, Answer);
            Session.ReleaseCommands();
        });
}

/*
 * Fixed reply texts, each led by its three-digit code; those with %s go through FormatReply, as in
 * CommandUSER, while the others can be assigned to Answer as they stand.
 */
#pragma once

// Replies of the login and session commands.
inline constexpr char ReplyPasswordRequired[] = "331 Password required for %s.";
// Also answers a PASS that follows a 530, because that refusal puts the state back to
// ftpcWaitingUserCode.
inline constexpr char ReplyLoginWithUserFirst[] = "503 Login with USER first.";
inline constexpr char ReplyLoggedIn[] = "230 User %s logged in.";
// FinishLogin knows only that the check failed, so the text does not tell whether the name or the
// password was wrong.
inline constexpr char ReplyLoginIncorrect[] = "530 Login incorrect.";
inline constexpr char ReplyGoodbye[] = "221 Goodbye.";
inline constexpr char ReplyNoop[] = "200 Ok. Parameter was '%s'.";
inline constexpr char ReplySystem[] = "215 UNIX Type: L8";
inline constexpr char ReplyTypeSet[] = "200 Type set to %s.";
inline constexpr char ReplyTypeNotUnderstood[] = "500 'TYPE %s': command not understood.";
inline constexpr char ReplyStruIgnored[] = "200 Ok. STRU parameter '%s' ignored.";
inline constexpr char ReplyModeMissingArgument[] = "501 Missing argument for MODE";
inline constexpr char ReplyModeOk[] = "200 MODE Ok";
inline constexpr char ReplyModeNotSupported[] = "502 MODE other than S not supported";
inline constexpr char ReplyCommandTooLong[] = "500 Command too long";
// Session timeouts (login_timeout, idle_timeout); the connection closes after them.
inline constexpr char ReplyLoginTimeout[] =
    "421 Login timeout (%s seconds): closing control connection.";
inline constexpr char ReplyIdleTimeout[] = "421 Timeout (%s seconds): closing control connection.";

/*
 * Holds the reply templates that the directory handlers pass to FormatReply, which puts the path
 * or the reason in place of %s. A reply starts with the three-digit code that client programs act
 * on, so the code matters more than the wording after it.
 */
#pragma once

// Replies of the directory commands CWD, CDUP, PWD, XPWD, MKD, XMKD, RMD and XRMD.
inline constexpr char ReplyCwdOk[] = "250 CWD command successful. \"%s\" is current directory.";
inline constexpr char ReplyCwdFailed[] = "550 CWD failed. %s";
inline constexpr char ReplyCwdNoSuchDirectory[] = "550 CWD Failed to change directory to %s";
// Carries no code because it is inserted into ReplyCwdFailed, giving "550 CWD failed. No
// permission".
inline constexpr char ReasonNoPermission[] = "No permission";
inline constexpr char ReplyCurrentDirectory[] = "257 \"%s\" is current directory.";
inline constexpr char ReplySyntaxErrorInParameter[] = "501 Syntax error in parameter.";
inline constexpr char ReplyCantCreateDirectory[] = "550 '%s': can't create directory.";
inline constexpr char ReplyAlreadyExists[] = "550 '%s': file or directory already exists.";
inline constexpr char ReplyDirectoryCreated[] = "257 '%s': directory created.";
// Has no %s, so CommandRMD assigns it without FormatReply.
inline constexpr char ReplyCannotRemoveDirectory[] = "500 Cannot remove directory.";
inline constexpr char ReplyCantRemoveDirectory[] = "550 '%s': can't remove directory.";
inline constexpr char ReplyDirectoryRemoved[] = "250 '%s': directory removed.";
inline constexpr char ReplyNoSuchDirectory[] = "550 '%s': no such directory.";

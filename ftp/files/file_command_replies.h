/*
 * Holds the reply texts of the file commands, most of them beginning with the three-digit code
 * that clients act on. The few texts without a code are reasons meant to stand inside another
 * reply.
 */
#pragma once

// Replies of DELE, SIZE, RNFR, RNTO, MDTM and MFMT. "%s" is a display path unless noted.
inline constexpr char ReplyFileSyntaxError[] = "501 Syntax error in parameter.";
inline constexpr char ReplyNoSuchFileOrDirectory[] = "550 '%s': no such file or directory.";
inline constexpr char ReplyFilePermissionDenied[] = "501 Permission Denied";

inline constexpr char ReplyCannotDelete[] = "550 Cannot delete.";
inline constexpr char ReplyDeleted[] = "250 File '%s' deleted.";
// 450 marks a failure that may pass, so a client may try again; 550 above is a permanent one.
inline constexpr char ReplyDeleteFailed[] = "450 File '%s' can't be deleted.";

inline constexpr char ReplySize[] = "213 %d";
// The full stop is part of the template, so the reason is given without one.
inline constexpr char ReplySizeFailed[] = "550 Command failed: %s."; // the reason
inline constexpr char SizeFileNotFound[] = "File not found";

inline constexpr char ReplyCannotRnfr[] = "500 Cannot RNFR.";
// A 350 reply is intermediate: the rename is complete only after the RNTO that follows.
inline constexpr char ReplyRenameReady[] = "350 File exists, ready for destination name.";
inline constexpr char ReplyCannotRnto[] = "500 Cannot RNTO.";
inline constexpr char ReplyRenameTargetExists[] = "553 '%s': file already exists.";
// The old name fills the first place, the new name the second.
inline constexpr char ReplyRenamed[] = "250 File '%s' renamed to '%s'.";
inline constexpr char ReplyRenameFailed[] = "450 File '%s' can't be renamed.";

inline constexpr char ReplyMdtmSyntaxError[] = "501 Syntax error in MDTM/MFMT parameter.";
inline constexpr char ReplyMdtmCannotChange[] =
    "550 MDTM/MFMT cannot change date/time on this server";
inline constexpr char ReplyMfmtChanged[] = "213 Date/time changed OK";
// Differs from the MFMT success only in its code, 253 instead of 213.
inline constexpr char ReplyMdtmChanged[] = "253 Date/time changed OK";
inline constexpr char ReplyMdtmTime[] = "213 %s"; // the reply stamp
inline constexpr char ReplyMdtmReadFailed[] = "550 %s";
inline constexpr char MdtmReadFailure[] = "UTC File time retrieval failed";

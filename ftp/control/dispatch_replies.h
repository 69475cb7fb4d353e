#pragma once

// Replies of the dispatcher and of every command that needs a login.
inline constexpr char ReplyCommandNotUnderstood[] = "500 '%s': command not understood.";
inline constexpr char ReplyExceptionPrefix[] = "501 ";
inline constexpr char ReplyNotLoggedIn[] = "530 Please login with USER and PASS.";
inline constexpr char ReplyControlCharacters[] =
    "501 Control characters are not allowed in commands.";

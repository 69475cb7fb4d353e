#pragma once

// Replies of MD5 and of its worker's completion. "%s" is the argument as the client sent it.
inline constexpr char ReplyMd5Sum[] = "251 \"%s\" %s"; // argument, digest text
inline constexpr char ReplyMd5Refused[] = "500 Cannot RETR.";
inline constexpr char ReplyMd5NoSuchFile[] = "550 '%s': no such file.";
inline constexpr char ReplyMd5Failed[] = "550 MD5 SUM failed : '%s'.";         // argument or reason
inline constexpr char ReplyWorkerFailed[] = "500 Executing command %s failed"; // keyword

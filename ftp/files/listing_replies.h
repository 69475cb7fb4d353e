#pragma once

// Replies and listing texts of LIST, NLST, MLSD and MLST.
inline constexpr char ReplyListingOpening[] = "150 Opening data connection for directory list.";
inline constexpr char ReplyListingFailed[] = "451 Failed: %s.";
inline constexpr char ReplyMlstAccessDenied[] = "550 Access denied";
inline constexpr char ReplyMlstNotFound[] = "550 '%s': no such file or directory.";
inline constexpr char ReplyMlstFirstLine[] = "250-Listing %s";
inline constexpr char ReplyMlstLastLine[] = "250 END";
// A listing line after the pattern's display path.
inline constexpr char ListingPermissionDenied[] = " Permission denied\r\n";
inline constexpr char ListingNotFound[] = " not found\r\n";
// A listing that is already in use by a running transfer cannot be replaced.
inline constexpr char ErrorTransferRunning[] = "Data connection already in use";

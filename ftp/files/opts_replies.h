#pragma once

// Replies of OPTS.
inline constexpr char ReplyOptsMissing[] = "501 Missing argument for OPTS";
inline constexpr char ReplyOptsUnknown[] = "501 OPTS %s not understood"; // the option as sent
// Names are UTF-8 on the wire whatever the client asks: the engine converts no character set.
inline constexpr char ReplyUtf8On[] = "200 UTF8 mode enabled";
inline constexpr char ReplyUtf8AlwaysOn[] = "501 UTF8 cannot be switched off";
// "%s" is the facts now selected, each followed by ";" ("type;size;"), after a blank; nothing
// when none is selected.
inline constexpr char ReplyMlstOpts[] = "200 MLST OPTS%s";

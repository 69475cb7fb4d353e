#pragma once

class TFtpCtrlSocket;

// Frees the session's DataStream when the engine owns it (a file it opened, a listing buffer).
// A stream the application attached stays; its owner releases it.
void ReleaseOwnedDataStream(TFtpCtrlSocket& Client);

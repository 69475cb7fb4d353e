#include "ftp/data/data_stream.h"

#include "ftp/control/ctrl_socket.h"

void ReleaseOwnedDataStream(TFtpCtrlSocket& Client) {
    if (!Client.OwnsDataStream)
        return;
    delete Client.DataStream;
    Client.DataStream = nullptr;
    Client.OwnsDataStream = false;
}

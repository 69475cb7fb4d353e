// The host file system the server's sessions work on.
#include "ftp/control/ftp_server.h"

void TFtpServer::SetFiles(std::shared_ptr<dualserv::fs::FileSystem> NewFiles) {
    HostFiles = std::move(NewFiles);
}

const std::shared_ptr<dualserv::fs::FileSystem>& TFtpServer::Files() {
    // Made late, so that a server which never touches files creates no folders.
    if (!HostFiles)
        HostFiles = std::make_shared<dualserv::fs::FileSystem>(dualserv::fs::DefaultDriveMap());
    return HostFiles;
}

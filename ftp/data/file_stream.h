#pragma once

// An open host file as a session's DataStream. Errors of the file (FsError) pass through the
// stream's read, write and seek calls to their caller.

#include "platform/fs/file_handle.h"
#include "platform/fs/unique_fd.h"
#include "platform/net/async_socket.h"

#include <cstdint>
#include <iostream>
#include <streambuf>

class TFileStreamBuf : public std::streambuf {
public:
    explicit TFileStreamBuf(dualserv::fs::FileHandle OpenFile) : File(std::move(OpenFile)) {}
    dualserv::fs::FileHandle& Handle() { return File; }

protected:
    std::streamsize xsgetn(char* Buffer, std::streamsize Count) override;
    std::streamsize xsputn(const char* Data, std::streamsize Count) override;
    int_type underflow() override;
    int_type overflow(int_type Byte) override;
    pos_type seekoff(off_type Offset, std::ios_base::seekdir Origin,
                     std::ios_base::openmode Which) override;
    pos_type seekpos(pos_type Position, std::ios_base::openmode Which) override;

private:
    // Writes go where reads stopped, not one byte further.
    void DropReadAhead();

    dualserv::fs::FileHandle File;
    char Peeked = 0; // the one byte underflow has read ahead
};

class TFileStream : public std::iostream {
public:
    explicit TFileStream(dualserv::fs::FileHandle OpenFile);
    // The descriptor, for sending the file without copying it (sendfile).
    dualserv::fs::FileHandle& Handle() { return Buffer.Handle(); }
    // Moves up to Size bytes waiting on the socket into the file at its position, through a pipe
    // (splice), so that they are copied once. Returns what Socket.ReceiveToPipe returns; raises
    // FsError when writing fails.
    int ReceiveFrom(TAsyncSocket& Socket, std::size_t Size);

private:
    TFileStreamBuf Buffer;
    dualserv::fs::UniqueFd PipeOut; // read end
    dualserv::fs::UniqueFd PipeIn;  // write end
};

/*
 * Presents an open file as a standard iostream that buffers no more than one peeked byte. Block
 * reads and writes go straight to the file handle, while a peek parks its byte in the get area and
 * leaves the descriptor one byte ahead. Writes and relative seeks take that byte into account, so
 * both directions share one position. ReceiveFrom goes round the buffer and moves socket bytes
 * through a pipe to the descriptor's own position.
 */
#include "ftp/data/file_stream.h"

#include "platform/fs/fs_error.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

std::streamsize TFileStreamBuf::xsgetn(char* Buffer, std::streamsize Count) {
    std::streamsize Done = 0;
    // The peeked byte has already left the file, so it is handed out first: after a peek, a read
    // of 10 takes 1 byte here and asks the file for 9.
    if (gptr() < egptr() && Count > 0) {
        Buffer[Done++] = *gptr();
        setg(nullptr, nullptr, nullptr);
    }
    // A read may bring less than asked, so only 0, the end of the file, stops the loop early.
    while (Done < Count) {
        auto Read = File.ReadSome(Buffer + Done, static_cast<std::size_t>(Count - Done));
        if (Read == 0)
            break;
        Done += static_cast<std::streamsize>(Read);
    }
    return Done;
}

std::streamsize TFileStreamBuf::xsputn(const char* Data, std::streamsize Count) {
    DropReadAhead();
    File.WriteAll(Data, static_cast<std::size_t>(Count));
    // A failing write leaves by exception, so a return means the whole block was written.
    return Count;
}

TFileStreamBuf::int_type TFileStreamBuf::underflow() {
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (File.ReadSome(&Peeked, 1) == 0)
        return traits_type::eof();
    // The byte stays unread in the get area, so further peeks return it without touching the file.
    setg(&Peeked, &Peeked, &Peeked + 1);
    return traits_type::to_int_type(Peeked);
}

TFileStreamBuf::int_type TFileStreamBuf::overflow(int_type Byte) {
    // Called with eof there is no byte to write; not_eof reports success, as returning eof would
    // mean failure.
    if (traits_type::eq_int_type(Byte, traits_type::eof()))
        return traits_type::not_eof(Byte);
    DropReadAhead();
    char Data = traits_type::to_char_type(Byte);
    File.WriteAll(&Data, 1);
    return Byte;
}

TFileStreamBuf::pos_type TFileStreamBuf::seekoff(off_type Offset, std::ios_base::seekdir Origin,
                                                 std::ios_base::openmode) {
    // A byte read ahead is given back first, so that positions stay those of the file.
    off_type ReadAhead = egptr() - gptr();
    setg(nullptr, nullptr, nullptr);
    int Whence = Origin == std::ios_base::beg   ? SEEK_SET
                 : Origin == std::ios_base::cur ? SEEK_CUR
                                                : SEEK_END;
    // After a peek at offset 100 the descriptor stands at 101; a seek by 0 from the current
    // position becomes -1 and lands on 100.
    if (Whence == SEEK_CUR)
        Offset -= ReadAhead;
    off_t Reached = ::lseek(File.Fd(), Offset, Whence);
    return Reached < 0 ? pos_type(off_type(-1)) : pos_type(Reached);
}

void TFileStreamBuf::DropReadAhead() {
    if (gptr() < egptr())
        seekoff(0, std::ios_base::cur, std::ios_base::in);
}

TFileStreamBuf::pos_type TFileStreamBuf::seekpos(pos_type Position, std::ios_base::openmode Which) {
    return seekoff(off_type(Position), std::ios_base::beg, Which);
}

TFileStream::TFileStream(dualserv::fs::FileHandle OpenFile)
    : std::iostream(nullptr), Buffer(std::move(OpenFile)) {
    // The base was built without a buffer, which sets badbit. Attaching the buffer clears it, and
    // must come before exceptions(), which would otherwise throw at once.
    rdbuf(&Buffer);
    // A failing read or write of the file raises its own error, not a silent failbit.
    exceptions(std::ios::badbit);
}

int TFileStream::ReceiveFrom(TAsyncSocket& Socket, std::size_t Size) {
    // The pipe is made on the first call and kept for the later ones.
    if (!PipeIn.IsOpen()) {
        int Ends[2];
        if (::pipe2(Ends, O_CLOEXEC) != 0)
            throw dualserv::fs::ErrorFromErrno(errno, "Cannot write file");
        PipeOut.Reset(Ends[0]);
        PipeIn.Reset(Ends[1]);
        // A pipe of the block's size takes a whole block per call; the default holds 16 pieces.
        ::fcntl(PipeIn.Get(), F_SETPIPE_SZ, static_cast<int>(Size));
    }
    int Taken = Socket.ReceiveToPipe(PipeIn.Get(), Size);
    // One splice may move only part: of 65536 bytes, 40000 written leave 25536 for the next round.
    // The pipe is emptied before returning, and a Taken of 0 or less skips the loop.
    for (ssize_t Left = Taken; Left > 0;) {
        ssize_t Written = ::splice(PipeOut.Get(), nullptr, Handle().Fd(), nullptr,
                                   static_cast<std::size_t>(Left), SPLICE_F_MOVE);
        if (Written < 0 && errno == EINTR)
            continue;
        // A splice that moves nothing sets no errno, so it is reported as a full disk instead of
        // looping forever.
        if (Written <= 0)
            throw dualserv::fs::ErrorFromErrno(Written < 0 ? errno : ENOSPC, "Cannot write file");
        Left -= Written;
    }
    return Taken;
}

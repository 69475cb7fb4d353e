#include "ftp/data/file_stream.h"

#include <unistd.h>

std::streamsize TFileStreamBuf::xsgetn(char* Buffer, std::streamsize Count) {
    std::streamsize Done = 0;
    if (gptr() < egptr() && Count > 0) {
        Buffer[Done++] = *gptr();
        setg(nullptr, nullptr, nullptr);
    }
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
    return Count;
}

TFileStreamBuf::int_type TFileStreamBuf::underflow() {
    if (gptr() < egptr())
        return traits_type::to_int_type(*gptr());
    if (File.ReadSome(&Peeked, 1) == 0)
        return traits_type::eof();
    setg(&Peeked, &Peeked, &Peeked + 1);
    return traits_type::to_int_type(Peeked);
}

TFileStreamBuf::int_type TFileStreamBuf::overflow(int_type Byte) {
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
    rdbuf(&Buffer);
    // A failing read or write of the file raises its own error, not a silent failbit.
    exceptions(std::ios::badbit);
}

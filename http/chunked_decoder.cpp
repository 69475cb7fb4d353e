/*
 * Runs a state machine over the body that keeps its place between calls, so input may be split
 * anywhere, even between a CR and its LF. Decode copies chunk data in blocks and hands each
 * framing byte to Step, counting both against the cap before using them. "4", CR LF, four data
 * bytes, CR LF, "0", CR LF, CR LF counts as 14 bytes and ends in Done.
 */
#include "http/chunked_decoder.h"

#include "http/http_errors.h"
#include "http/text_utils.h"

#include <algorithm>

namespace dualserv::http {

namespace {

constexpr unsigned kHexBase = 16;

bool IsBlank(char byte) {
    return byte == ' ' || byte == '\t';
}

} // namespace

std::size_t TChunkedDecoder::Decode(std::string_view input, std::ostream& body) {
    std::size_t used = 0;
    while (used < input.size() && state_ != State::Done) {
        if (state_ == State::Data) {
            // Takes what is left of the chunk or of the input, whichever is less; the rest of the
            // chunk waits in dataLeft_ for the next call.
            const auto take =
                static_cast<std::size_t>(std::min<std::uint64_t>(dataLeft_, input.size() - used));
            Count(take);
            body.write(input.data() + used, static_cast<std::streamsize>(take));
            used += take;
            dataLeft_ -= take;
            if (dataLeft_ == 0) {
                state_ = State::DataEnd;
            }
        } else {
            Count(1);
            Step(input[used]);
            ++used;
        }
    }
    // Less than input.size() only once Done is reached; the bytes after that are left to the
    // caller.
    return used;
}

void TChunkedDecoder::Step(char byte) {
    switch (state_) {
    case State::Size:
        if (HexDigitValue(byte) >= 0) {
            TakeDigit(byte);
        } else {
            EndSize(byte);
        }
        break;
    case State::AfterSize:
        EndSize(byte);
        // A digit after a blank is refused here, so "1 2" is not read as 12.
        break;
    case State::Extension:
        SkipLineContent(byte, State::SizeLineEnd);
        break;
    case State::SizeLineEnd:
        Require(byte, '\n');
        EndSizeLine();
        break;
    case State::DataEnd:
        Require(byte, '\r');
        state_ = State::DataLineEnd;
        break;
    case State::DataLineEnd:
        Require(byte, '\n');
        state_ = State::Size;
        break;
    case State::TrailerStart:
        if (byte == '\r') {
            state_ = State::FinalLineEnd;
        } else {
            state_ = State::Trailer;
            // The first byte goes through the same check, so a bare LF cannot start a trailer
            // line.
            SkipLineContent(byte, State::TrailerEnd);
        }
        break;
    case State::Trailer:
        SkipLineContent(byte, State::TrailerEnd);
        break;
    case State::TrailerEnd:
        Require(byte, '\n');
        state_ = State::TrailerStart;
        break;
    case State::FinalLineEnd:
        Require(byte, '\n');
        state_ = State::Done;
        break;
    case State::Data:
    case State::Done:
        break; // Decode handles these without stepping
    }
}

void TChunkedDecoder::TakeDigit(char byte) {
    // SECURITY: a size beyond the cap is refused before it can overflow.
    if (chunkSize_ > maxBytes_ / kHexBase) {
        throw EHTTPBodyTooLarge();
    }
    chunkSize_ = chunkSize_ * kHexBase + static_cast<unsigned>(HexDigitValue(byte));
    sizeHasDigits_ = true;
}

void TChunkedDecoder::EndSize(char byte) {
    // Checked before the byte is looked at, so an empty size line is an error and not a last chunk
    // of size 0.
    if (!sizeHasDigits_) {
        throw EHTTPBadBodyFraming("a chunk size without hexadecimal digits");
    }
    if (IsBlank(byte)) {
        state_ = State::AfterSize;
    } else if (byte == ';') {
        state_ = State::Extension;
    } else if (byte == '\r') {
        state_ = State::SizeLineEnd;
    } else {
        throw EHTTPBadBodyFraming("a bad character after a chunk size");
    }
}

void TChunkedDecoder::EndSizeLine() {
    // SECURITY: a chunk that would pass the cap is refused before its first byte is read.
    if (chunkSize_ > maxBytes_ - counted_) {
        throw EHTTPBodyTooLarge();
    }
    if (chunkSize_ == 0) {
        state_ = State::TrailerStart;
    } else {
        dataLeft_ = chunkSize_;
        state_ = State::Data;
    }
    // Cleared for the next size line, which must bring digits of its own.
    chunkSize_ = 0;
    sizeHasDigits_ = false;
}

void TChunkedDecoder::SkipLineContent(char byte, State lineEnd) {
    if (byte == '\r') {
        state_ = lineEnd;
    } else if (byte == '\n') {
        throw EHTTPBadBodyFraming("a line that ends without CR");
    }
}

void TChunkedDecoder::Require(char byte, char expected) {
    if (byte != expected) {
        throw EHTTPBadBodyFraming(expected == '\n' ? "a CR without LF"
                                                   : "chunk data without CR LF");
    }
}

void TChunkedDecoder::Count(std::uint64_t more) {
    // SECURITY: every byte of the body counts, so neither data nor framing grows without bound.
    if (more > maxBytes_ - counted_) {
        throw EHTTPBodyTooLarge();
    }
    counted_ += more;
}

} // namespace dualserv::http

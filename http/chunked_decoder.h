#pragma once

#include <cstdint>
#include <ostream>
#include <string_view>

namespace dualserv::http {

// Decodes a chunked request body as it arrives, in pieces of any size: hexadecimal chunk
// sizes, chunk extensions skipped, the data handed on, trailer lines read and dropped. Every
// line ends with CR LF. Nothing but the decoder's position is kept, so its memory stays the
// same whatever the body.
//
// The cap counts every byte of the body as sent, sizes, extensions, line ends and trailers
// included, so that no part of it can grow without bound.
class TChunkedDecoder {
public:
    explicit TChunkedDecoder(std::uint64_t maxBytes) : maxBytes_(maxBytes) {}

    // Decodes from the start of `input` and writes the data to `body`; returns how many bytes
    // of `input` belong to the body: all of them unless the body ends within them. Raises
    // EHTTPBadBodyFraming for a line that breaks the format, EHTTPBodyTooLarge as soon as the
    // body (or a chunk it announces) goes over the cap.
    std::size_t Decode(std::string_view input, std::ostream& body);
    // The last chunk and the trailers have been read.
    bool Done() const { return state_ == State::Done; }

private:
    enum class State {
        Size,         // hexadecimal digits of a chunk size
        AfterSize,    // blanks after the digits, before an extension or the line's CR
        Extension,    // from its ";" up to the line's CR
        SizeLineEnd,  // the LF after the size line's CR
        Data,         // the chunk's bytes
        DataEnd,      // the CR after the data
        DataLineEnd,  // the LF after it
        TrailerStart, // the start of a trailer line, or the CR of the empty line that ends all
        Trailer,      // inside a trailer line, up to its CR
        TrailerEnd,   // the LF after a trailer line's CR
        FinalLineEnd, // the LF of the empty line that ends the body
        Done,
    };

    // One byte of the framing: moves the state on, or raises EHTTPBadBodyFraming.
    void Step(char byte);
    void TakeDigit(char byte);
    void EndSize(char byte);
    void EndSizeLine();
    // Inside a line whose content is skipped: its CR moves on to `lineEnd`.
    void SkipLineContent(char byte, State lineEnd);
    // Raises EHTTPBadBodyFraming unless `byte` is the one the format allows here.
    static void Require(char byte, char expected);
    // Raises EHTTPBodyTooLarge when `more` bytes beyond those counted would pass the cap.
    void Count(std::uint64_t more);

    std::uint64_t maxBytes_;
    std::uint64_t counted_ = 0;
    State state_ = State::Size;
    std::uint64_t chunkSize_ = 0;
    bool sizeHasDigits_ = false;
    std::uint64_t dataLeft_ = 0;
};

} // namespace dualserv::http

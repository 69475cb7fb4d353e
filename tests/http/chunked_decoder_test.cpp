/*
 * Feeds chunked bodies to TChunkedDecoder in pieces and checks the decoded text, the count of
 * bytes used and whether the end was found. Good and badly framed inputs are cut at every
 * position, because the decoder has to carry its state from one call to the next wherever a read
 * happens to stop. The remaining tests cover incomplete input and the cap, which limits the
 * encoded bytes and not just the decoded ones.
 */
#include "http/chunked_decoder.h"
#include "http/http_errors.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using namespace dualserv::http;

namespace {

// The largest 64-bit value, 2^64 - 1.
constexpr std::uint64_t kNoCap = ~std::uint64_t{0};
// What follows a body on a kept connection: the decoder must leave it alone.
const std::string kNextRequest = "GET /next HTTP/1.1\r\n\r\n";

struct Decoded {
    std::string Body;
    // Encoded bytes the decoder took, framing and trailers included, summed over the pieces.
    std::size_t Used = 0;
    bool Done = false;
};

// Feeds `input` in the given pieces, as reads from a socket would hand them over.
Decoded DecodeInPieces(const std::vector<std::string>& pieces, std::uint64_t cap = kNoCap) {
    TChunkedDecoder decoder(cap);
    std::ostringstream body;
    Decoded result;
    for (const std::string& piece : pieces) {
        result.Used += decoder.Decode(piece, body);
        // Once the body has ended, later pieces belong to the next request and must not be
        // offered. Until then each piece has to be taken whole, since an unused rest is not fed
        // again.
        if (decoder.Done()) {
            break;
        }
    }
    result.Body = body.str();
    result.Done = decoder.Done();
    return result;
}

// The input cut once at every position, and cut at every byte.
std::vector<std::vector<std::string>> EverySplit(const std::string& input) {
    std::vector<std::vector<std::string>> splits;
    // The bound is inclusive, so the first and last cuts leave an empty piece and Decode also
    // meets empty input. An input of 4 bytes gives 5 cuts and one byte-by-byte split, 6 in all.
    for (std::size_t at = 0; at <= input.size(); ++at) {
        splits.push_back({input.substr(0, at), input.substr(at)});
    }
    std::vector<std::string> bytes;
    for (const char byte : input) {
        bytes.emplace_back(1, byte);
    }
    splits.push_back(bytes);
    return splits;
}

struct GoodCase {
    const char* Name;
    std::string Encoded;
    std::string Body;
};

const std::vector<GoodCase> kGoodCases = {
    {"empty body", "0\r\n\r\n", ""},
    {"one chunk", "5\r\nhello\r\n0\r\n\r\n", "hello"},
    {"several chunks", "5\r\nhello\r\n1\r\n \r\n5\r\nworld\r\n0\r\n\r\n", "hello world"},
    {"hex sizes either case", "a\r\n0123456789\r\nA\r\nabcdefghij\r\n0\r\n\r\n",
     "0123456789abcdefghij"},
    {"leading zeros", "0005\r\nhello\r\n000\r\n\r\n", "hello"},
    {"data holding CR LF", "4\r\n\r\n\r\n\r\n0\r\n\r\n", "\r\n\r\n"},
    {"extensions", "5;name=value\r\nhello\r\n3 ; a ; b=\"x;y\"\r\nabc\r\n0;last\r\n\r\n",
     "helloabc"},
    {"blanks before the line end", "5 \t\r\nhello\r\n0\r\n\r\n", "hello"},
    {"trailers dropped", "5\r\nhello\r\n0\r\nX-Sum: 1\r\nY: 2\r\n\r\n", "hello"},
};

struct BadCase {
    const char* Name;
    std::string Encoded;
};

// Each input holds enough bytes to expose its fault. In "data shorter than its size" the five data
// bytes are "hell" and the CR, so the LF stands where the closing CR is due.
const std::vector<BadCase> kBadFraming = {
    {"no size", "\r\nhello\r\n0\r\n\r\n"},
    {"extension without size", ";x\r\n"},
    {"not hexadecimal", "g\r\n"},
    {"sign", "-5\r\nhello\r\n"},
    {"0x prefix", "0x5\r\nhello\r\n"},
    {"digit after blank", "5 6\r\n"},
    {"size line ended by LF alone", "5\nhello\r\n0\r\n\r\n"},
    {"CR without LF after the size", "5\rhello\r\n"},
    {"LF inside an extension", "5;a\nb\r\nhello\r\n"},
    {"data longer than its size", "5\r\nhello!\r\n0\r\n\r\n"},
    {"data shorter than its size", "5\r\nhell\r\n0\r\n\r\n"},
    {"data ended by LF alone", "5\r\nhello\n0\r\n\r\n"},
    {"data ended by CR alone", "5\r\nhello\rX"},
    {"trailer ended by LF alone", "0\r\nX: 1\n\r\n"},
    {"end without LF", "0\r\n\rX"},
};

} // namespace

TEST(ChunkedDecoder, DecodesEveryCaseHoweverTheInputIsCut) {
    for (const GoodCase& row : kGoodCases) {
        for (const auto& pieces : EverySplit(row.Encoded + kNextRequest)) {
            SCOPED_TRACE(std::string(row.Name) + ", first piece " +
                         std::to_string(pieces.front().size()) + " of " +
                         std::to_string(pieces.size()) + " pieces");
            const Decoded decoded = DecodeInPieces(pieces);
            EXPECT_TRUE(decoded.Done);
            EXPECT_EQ(decoded.Body, row.Body);
            // The appended request shares a piece with the end of the body in many splits, so
            // Decode must stop in mid-piece and report only what it used.
            EXPECT_EQ(decoded.Used, row.Encoded.size()) << "the next request must stay unread";
        }
    }
}

TEST(ChunkedDecoder, WaitsForMoreUntilTheEmptyLineAfterTheLastChunk) {
    const std::string encoded = "5\r\nhello\r\n0\r\nX: 1\r\n\r\n";
    // The full length is left out, as it would be done. Every shorter prefix must be used up
    // without an error, even one that ends between a CR and its LF.
    for (std::size_t length = 0; length < encoded.size(); ++length) {
        SCOPED_TRACE(length);
        const Decoded decoded = DecodeInPieces({encoded.substr(0, length)});
        EXPECT_FALSE(decoded.Done);
        EXPECT_EQ(decoded.Used, length);
    }
}

TEST(ChunkedDecoder, BadFramingIsRefused) {
    for (const BadCase& row : kBadFraming) {
        for (const auto& pieces : EverySplit(row.Encoded)) {
            SCOPED_TRACE(std::string(row.Name) + ", first piece " +
                         std::to_string(pieces.front().size()));
            EXPECT_THROW(DecodeInPieces(pieces), EHTTPBadBodyFraming);
        }
    }
}

TEST(ChunkedDecoder, CapCountsEveryByteOfTheBodyAsSent) {
    const std::string encoded = "5;x\r\nhello\r\n0\r\nX: 1\r\n\r\n";
    // The encoding takes 23 bytes for 5 bytes of content: a cap of 23 passes and 22 is refused.
    EXPECT_TRUE(DecodeInPieces({encoded}, encoded.size()).Done);
    EXPECT_THROW(DecodeInPieces({encoded}, encoded.size() - 1), EHTTPBodyTooLarge);

    struct OverCap {
        const char* Name;
        std::string Encoded;
        std::uint64_t Cap;
    };
    // In the second row the first chunk takes 9 bytes with its framing, so the next size line
    // already breaks the cap of 10. In the third, 1 and 16 zeros in hexadecimal is 2^64, one more
    // than 64 bits hold, and is refused even without a practical cap. The endless rows never
    // finish a line, so the bytes must be counted as they come.
    const std::vector<OverCap> rows = {
        // Refused on its size line, before a byte of its data has come.
        {"one chunk announced over the cap", "b\r\n", 10},
        {"chunks that add up over the cap", "4\r\nabcd\r\n4\r\n", 10},
        {"a size that would overflow 64 bits", "1" + std::string(16, '0') + "\r\n", kNoCap},
        {"endless leading zeros", std::string(100, '0'), 64},
        {"endless extension", "1;" + std::string(100, 'x'), 64},
        {"endless trailers", "0\r\n" + std::string(100, 'x'), 64},
    };
    for (const OverCap& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_THROW(DecodeInPieces({row.Encoded}, row.Cap), EHTTPBodyTooLarge);
    }
}

#include "app/request_log_line.h"

namespace dualserv {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool IsControl(unsigned char byte) {
    return byte < 0x20 || byte == 0x7f;
}

// How many bytes from `at` on form a character that breaks or hides a line in UTF-8 text:
// a C1 control (C2 80..C2 9F) or U+2028/U+2029 (E2 80 A8, E2 80 A9); 0 for anything else.
std::size_t LineBreakingSequence(std::string_view text, std::size_t at) {
    auto byteAt = [&](std::size_t index) {
        return index < text.size() ? static_cast<unsigned char>(text[index]) : 0;
    };
    if (byteAt(at) == 0xc2 && byteAt(at + 1) >= 0x80 && byteAt(at + 1) <= 0x9f) {
        return 2;
    }
    if (byteAt(at) == 0xe2 && byteAt(at + 1) == 0x80 &&
        (byteAt(at + 2) == 0xa8 || byteAt(at + 2) == 0xa9)) {
        return 3;
    }
    return 0;
}

void AppendEscaped(std::string& line, unsigned char byte) {
    line += '%';
    line += kHexDigits[byte >> 4];
    line += kHexDigits[byte & 0x0f];
}

} // namespace

std::string RequestLogLine(std::string_view command, std::string_view path) {
    std::string line(command);
    line.reserve(command.size() + path.size());
    for (std::size_t at = 0; at < path.size();) {
        const auto byte = static_cast<unsigned char>(path[at]);
        // SECURITY: the client chooses the path; escaped, it cannot end the line or forge one.
        const std::size_t escaped =
            IsControl(byte) || byte == '%' ? 1 : LineBreakingSequence(path, at);
        if (escaped == 0) {
            line += path[at++];
            continue;
        }
        for (const std::size_t end = at + escaped; at < end; ++at) {
            AppendEscaped(line, static_cast<unsigned char>(path[at]));
        }
    }
    return line;
}

} // namespace dualserv

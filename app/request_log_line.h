#pragma once

#include <string>
#include <string_view>

namespace dualserv {

// The request log's line for a request: its command and decoded path ("GET/index.html"). Every
// byte that could end or hide a line is written as %XX: control characters (C0 and DEL), and
// in UTF-8 the C1 controls and the line and paragraph separators (U+2028, U+2029), which the
// window would show as a line break. "%" itself becomes %25, so that each line reads back as
// exactly one path: "/a%0Ab" is logged as "/a%250Ab", a path with a line feed as "/a%0Ab".
std::string RequestLogLine(std::string_view command, std::string_view path);

} // namespace dualserv

#pragma once

#include "http/cookies.h"
#include "http/header_info.h"
#include "http/session.h"

#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace dualserv::http {

// One parsed request, made by the connection loop and released when the request is answered.
class THTTPRequestInfo : public TRequestHeaderInfo {
public:
    std::string RequestLine;
    std::string ClientAddress;
    std::string Command; // upper-cased
    std::string Version;
    std::string Document; // decoded target, or "*"
    std::string QueryText;
    std::string FormText;
    std::string ParamText;
    std::vector<std::string> Params;
    std::unique_ptr<std::iostream> PostStream; // supplied through OnCreatePostStream
    TServerCookies Cookies;
    THTTPSessionPtr Session;
    bool HasCredentials = false;
    std::string AuthUser;
    std::string AuthPassword;
};

} // namespace dualserv::http

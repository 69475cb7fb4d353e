/*
 * Translates FTP server options to and from their settings names through one table, which both
 * directions search from top to bottom.
 */
#include "app/ftp_option_names.h"

#include <array>
#include <utility>

namespace dualserv {
namespace {

// An option without a row here can be neither read nor printed.
constexpr std::array<std::pair<TFtpsOption, std::string_view>, 6> Names{{
    {ftpsCwdCheck, "CwdCheck"},
    {ftpsCdupHome, "CdupHome"},
    {ftpsCalcMD5OnTheFly, "CalcMD5OnTheFly"},
    {ftpsNoPasvIpAddrInLan, "NoPasvIpAddrInLan"},
    {ftpsNoPasvIpAddrSameSubnet, "NoPasvIpAddrSameSubnet"},
    {ftpsHidePhysicalPath, "HidePhysicalPath"},
}};

} // namespace

std::optional<TFtpsOption> FtpOptionByName(std::string_view name) {
    for (const auto& [option, optionName] : Names)
        if (optionName == name)
            return option;
    return std::nullopt;
}

// Names come out in table order, whatever the order of the set; options without a row are left out
// silently.
std::string FtpOptionNames(const TFtpsOptions& options) {
    std::string list;
    for (const auto& [option, name] : Names)
        if (options.count(option) != 0)
            list += (list.empty() ? "" : ", ") + std::string(name);
    return list;
}

std::string FtpOptionNameList() {
    TFtpsOptions all;
    for (const auto& [option, name] : Names)
        all.insert(option);
    return FtpOptionNames(all);
}

} // namespace dualserv

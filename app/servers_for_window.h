#pragma once

#include "app/ftp_host.h"
#include "app/http_host.h"
#include "app/settings.h"
#include "app/window/window_entry.h"

#include <memory>
#include <optional>
#include <string>

namespace dualserv {

// The program's side of the window module's seam: the FTP and HTTP hosts, made from the
// settings when the window asks for them.
class TServersForWindow final : public TWindowServers {
public:
    // The settings must outlive the object. `configOption` is the --config file, reread on SIGHUP.
    explicit TServersForWindow(const TDualservSettings& settings,
                               std::optional<std::string> configOption = std::nullopt)
        : settings_(settings), configOption_(std::move(configOption)) {}
    ~TServersForWindow() override { Shutdown(); }
    TServersForWindow(const TServersForWindow&) = delete;
    TServersForWindow& operator=(const TServersForWindow&) = delete;

    bool SwitchOnHttp(TRequestLog& log, const std::function<void(const char*)>& tell) override;
    void RunFtpOnOwnThread(std::function<void()> onTerminationSignal) override;
    void StartFtp() override;
    std::string StatusText() const override;
    void Shutdown() override;

private:
    const TDualservSettings& settings_;
    std::optional<std::string> configOption_;
    std::unique_ptr<THttpHost> http_;
    std::optional<TFtpHost> ftp_;
};

} // namespace dualserv

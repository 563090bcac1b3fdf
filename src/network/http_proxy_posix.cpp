/*
 * On POSIX systems the proxy of each request comes from the environment's variables alone, read
 * once by system_proxy() and kept unchanged.
 */
#include "network/http_proxy.hpp"

namespace kelmor::network {

namespace {

class EnvironmentProxy final : public ProxySource {
  public:
    explicit EnvironmentProxy(ProxySettings settings) : settings_(std::move(settings)) {}

    ProxyRoute route_for(std::string_view url) const override {
        // NO_PROXY goes with every route, for the transfer to apply.
        return {std::string(settings_.for_url(url)), settings_.no_proxy};
    }

  private:
    const ProxySettings settings_;
};

}  // namespace

std::unique_ptr<ProxySource> system_proxy() {
    return std::make_unique<EnvironmentProxy>(ProxySettings::from_environment());
}

}  // namespace kelmor::network

#include "main/self_updater.hpp"

namespace kelmor {

void register_self_updater(framework::Builder& builder,
                           const std::shared_ptr<const config::AppContext>&) {
    builder.plugin("updater", [](framework::AppHandle&) {});
}

}  // namespace kelmor

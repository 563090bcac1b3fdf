// The Windows program while the product commands do not link there yet
// (KELMOR_WIN32_WITHOUT_COMMANDS): no Launcher state and no command handler, so the start-up runs
// its other steps in their order.
#include "main/launcher_state.hpp"

namespace kelmor {

void manage_launcher(framework::Builder&, std::shared_ptr<HttpClient>,
                     const std::vector<std::string>&) {}

}  // namespace kelmor

#include "main/second_instance.hpp"

#include "catalog/product.hpp"
#include "launcher/product_args.hpp"
#include "launcher/records.hpp"

namespace kelmor::program {

void on_second_instance(framework::AppHandle& app, std::vector<std::string> args, std::string) {
    // The event goes out first, so a running page selects the product even while its window is
    // still hidden or minimised.
    if (const auto product = launcher::product_from_args(args))
        app.events().emit(launcher::SELECTION_EVENT, catalog::serialize_product(*product));
    if (framework::WindowHandle* window = app.get_window("main")) {
        window->show();
        window->unminimize();
        window->set_focus();
    }
}

}  // namespace kelmor::program

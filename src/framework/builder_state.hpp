#pragma once
// What a Builder collects before run(), the same on every platform; each platform's application
// derives from it.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/application.hpp"
#include "framework/runtime.hpp"

namespace kelmor::framework {

struct BuilderState {
    // Declared first, so destroyed after the runtime has stopped.
    std::vector<std::shared_ptr<void>> managed;
    Runtime runtime_pool;

    CommandHandler handler;
    SecondInstanceCallback on_second_instance;
    bool single_instance = false;
    std::vector<std::pair<std::string, PluginSetup>> plugins;

    AppDescription description;
};

}  // namespace kelmor::framework

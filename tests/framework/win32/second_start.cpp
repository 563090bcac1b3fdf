// A later start of a program that uses the single-instance facility: it takes its identifier from
// KELMOR_SI_TEST_ID and its command line from the system. Exit code 0 when it handed over, 3 when
// it became a first instance itself.
#include <cstdlib>

#include "framework/command_line.hpp"
#include "framework/single_instance.hpp"

int main(int argc, char** argv) {
    const char* identifier = std::getenv("KELMOR_SI_TEST_ID");
    if (!identifier)
        return 2;
    const auto args = kelmor::framework::command_line(argc, argv);
    return kelmor::framework::SingleInstance::start(identifier, args, nullptr) ? 3 : 0;
}

#pragma once
#include <functional>
#include <memory>
#include <string>

namespace kelmor::framework {

// The way back to the page for one command call. Exactly one of resolve/reject is called, once,
// from any thread; the framework carries the answer to the main thread itself. Both take JSON text:
// the page's promise resolves with the parsed value, or rejects with it (for the program's own
// commands a JSON string holding the German message).
class Responder {
  public:
    virtual ~Responder();
    virtual void resolve(std::string json) = 0;
    virtual void reject(std::string json) = 0;
};

// One call of a program command from the page, already checked for call key and origin.
struct CommandCall {
    std::string name;                      // program command name, e.g. "library"
    std::string args_json;                 // the page's argument object as JSON text
    std::shared_ptr<Responder> responder;  // answer exactly once, from any thread
};

// Takes a call and returns true when it took it (it then moves the call out and answers later);
// false makes the framework refuse the call with "Command {} not found".
using CommandHandler = std::function<bool(CommandCall&)>;

}  // namespace kelmor::framework

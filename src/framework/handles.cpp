/*
 * Defines the destructors of the three handle interfaces out of line, in this one translation
 * unit.
 */
#include "framework/app_handle.hpp"
#include "framework/command.hpp"

namespace kelmor::framework {

Responder::~Responder() = default;
WindowHandle::~WindowHandle() = default;
AppHandle::~AppHandle() = default;

}  // namespace kelmor::framework

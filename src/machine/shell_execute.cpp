/*
 * Turns a failure result of ShellExecuteW into an English sentence for error messages. Each
 * documented code gets its own text, and any other value gets the bare number.
 */
#include "machine/shell_execute.hpp"

namespace kelmor::machine {

std::string describe_shell_execute_result(std::intptr_t result) {
    // The values Windows documents for ShellExecute (winerror.h and shellapi.h).
    switch (result) {
        // Zero has its own text, separate from code 8 although both concern memory.
        case 0:
            return "the operating system is out of memory or resources";
        case 2:  // ERROR_FILE_NOT_FOUND, SE_ERR_FNF
            return "the specified file was not found";
        case 3:  // ERROR_PATH_NOT_FOUND, SE_ERR_PNF
            return "the specified path was not found";
        case 5:  // SE_ERR_ACCESSDENIED
            return "the operating system denied access to the specified file";
        case 8:  // SE_ERR_OOM
            return "there was not enough memory to complete the operation";
        case 11:  // ERROR_BAD_FORMAT
            return "the .exe file is invalid";
        case 26:  // SE_ERR_SHARE
            return "a sharing violation occurred";
        case 27:  // SE_ERR_ASSOCINCOMPLETE
            return "the file name association is incomplete or invalid";
        case 28:  // SE_ERR_DDETIMEOUT
            return "the DDE transaction could not be completed because the request timed out";
        case 29:  // SE_ERR_DDEFAIL
            return "the DDE transaction failed";
        case 30:  // SE_ERR_DDEBUSY
            return "the DDE transaction could not be completed because other DDE transactions "
                   "were being processed";
        case 31:  // SE_ERR_NOASSOC
            return "there is no application associated with the given file name extension";
        case 32:  // SE_ERR_DLLNOTFOUND
            return "the specified DLL was not found";
        // Codes not listed here, such as 1 or 4, and any value above 32 fall through to this text.
        // For example, 4 gives "ShellExecuteW failed with 4".
        default:
            return "ShellExecuteW failed with " + std::to_string(result);
    }
}

}  // namespace kelmor::machine
